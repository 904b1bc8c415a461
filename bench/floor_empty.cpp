// The cheapest program there is: start-up and exit.
int main() { return 0; }
