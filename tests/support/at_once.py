"""Starting a launcher many times at the same moment, as a build farm or a
service manager does."""
import concurrent.futures
import threading

STARTS = 16


def at_once(start, count=STARTS):
    """Calls start(0) ... start(count - 1), each in a thread of its own,
    released together; returns their results in that order."""
    barrier = threading.Barrier(count)

    def released(index):
        barrier.wait()
        return start(index)

    with concurrent.futures.ThreadPoolExecutor(count) as pool:
        return list(pool.map(released, range(count)))
