// Writes a generated library file: make_library [--disk] OUT.sv2 BOOKS [SEED] (--disk: shaped as a
// scanned disk, many small folders). For screenshots, manual
// tries of the desktop program and its measured tests.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "LibraryGenerator.h"
#include "catalogue/SVD.h"
#include "common/Encoding.h"

int main(int argc, char** argv) {
    const bool disk = argc > 1 && std::string(argv[1]) == "--disk";
    if (disk) {
        --argc;
        ++argv;
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: make_library [--disk] OUT.sv2 BOOKS [SEED]\n");
        return 2;
    }
    TSVD svd;
    const uint32_t seed = argc > 3 ? static_cast<uint32_t>(std::atoi(argv[3])) : 1;
    if (disk)
        GenerateDiskShapedLibrary(svd, std::atoi(argv[2]), seed);
    else
        GenerateLibrary(svd, std::atoi(argv[2]), seed);
    svd.SaveToFile(Utf8ToAnsi(argv[1]));
    std::printf("%s: %d books\n", argv[1], svd.Counts().Books);
    return 0;
}
