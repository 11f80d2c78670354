#!/usr/bin/env bash
# Converts a handful of books of different makers, encodings and packings to EPUB and has
# epubcheck judge each: no errors allowed.
#   CheckEpubs.sh SHELVARA_CLI EPUBCHECK_JAR DATA_DIR CORPUS_DIR
set -uo pipefail
cli=$1 jar=$2 data=$3 corpus=$4/fb2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
books=(
    "$data/epub/every-element.fb2"
    "$corpus/fbreaderj/whiteguard.fb2"
    "$corpus/coolreader/cr3-manual-ru.fb2"
    "$corpus/fbreader/MiniHelp.win32.uk.mixed-koi8r-utf8.fb2"
    "$corpus/fileformat/sample.fbz"
    "$corpus/rglazkov-fb2/complex.fb2"
    "$corpus/fictionbook-java/test2.1.fb2.zip"
)
check() {
    local book=$1 out
    out=$tmp/$(basename "$book").epub
    if [ ! -f "$book" ]; then echo "missing: $book"; return 1; fi
    "$cli" epub "$book" "$out" || { echo "conversion failed: $book"; return 1; }
    if ! java -jar "$jar" "$out" > "$out.log" 2>&1 || ! grep -q " 0 errors" "$out.log"; then
        echo "epubcheck finds errors in the EPUB of $book:"
        cat "$out.log"
        return 1
    fi
}
status=0
pids=()
for book in "${books[@]}"; do
    check "$book" &
    pids+=($!)
    # Two at a time: each check starts a Java machine.
    if [ ${#pids[@]} -ge 2 ]; then
        wait "${pids[0]}" || status=1
        pids=("${pids[@]:1}")
    fi
done
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
exit $status
