# Appends one Debian machine-readable copyright file (the second input) to
# another (the first), as the code of source package `source` inside a
# binary built here:
#   - its header paragraph is left out (the first file has the header);
#   - each file pattern of its Files paragraphs is put under `prefix`;
#   - a stand-alone License paragraph whose name the first file already
#     defines is left out when its text is the same (spacing aside), and is
#     an error when it differs: one name must mean one text.
# Usage: awk -v prefix=musl/ -v source=musl -f merge_copyright.awk FIRST SECOND
BEGIN { RS = ""; ORS = "\n\n" }

function license_name(paragraph) {
  split(paragraph, lines, "\n")
  sub(/^License:[ \t]*/, "", lines[1])
  return tolower(lines[1])
}

# The licence text, without the name line, the "." lines and the spacing.
function license_text(paragraph, text) {
  text = paragraph
  sub(/^[^\n]*\n?/, "", text)
  gsub(/\n[ \t]*\.[ \t]*(\n|$)/, "\n", text)
  gsub(/[ \t\n]+/, " ", text)
  sub(/^ /, "", text)
  sub(/ $/, "", text)
  return text
}

FNR == 1 && NR != 1 { second = 1 }

!second {
  if ($0 ~ /^License:/) {
    defined[license_name($0)] = license_text($0)
  }
  print
  next
}

FNR == 1 && /^Format:/ { next }

/^License:/ {
  name = license_name($0)
  if (name in defined) {
    if (defined[name] != license_text($0)) {
      printf "merge_copyright: licence \"%s\" of %s differs from the one already named so\n", \
        name, source > "/dev/stderr"
      failed = 1
      exit 1
    }
    next
  }
  defined[name] = license_text($0)
  print
  next
}

/^Files:/ {
  count = split($0, lines, "\n")
  in_files = 1
  out = ""
  for (i = 1; i <= count; i++) {
    line = lines[i]
    if (i > 1 && line !~ /^[ \t]/) in_files = 0
    if (in_files) {
      lead = (i == 1) ? "Files:" : ""
      rest = (i == 1) ? substr(line, 7) : line
      indent = rest
      sub(/[^ \t].*$/, "", indent)
      n = split(rest, patterns, /[ \t]+/)
      line = lead indent
      first = 1
      for (j = 1; j <= n; j++) {
        if (patterns[j] == "") continue
        line = line (first ? "" : " ") prefix patterns[j]
        first = 0
      }
    }
    out = out (i > 1 ? "\n" : "") line
  }
  print out
  next
}

{ print }

END { if (failed) exit 1 }
