#include "cli/Thumbnailer.h"

#include <charconv>
#include <filesystem>
#include <ostream>

#include "common/Error.h"
#include "common/FileUtils.h"
#include "common/TextUtils.h"
#include "fb2/FBCover.h"
#include "fb2/MyStream.h"
#include "fb2/Picture.h"
#include "scan/Packer.h"

int RunThumbnailer(const std::vector<std::string>& args, std::ostream& err) {
    std::vector<std::string> files;
    int size = 0;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "-s" && i + 1 < args.size()) {
            const std::string& text = args[++i];
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), size);
            if (error != std::errc() || end != text.data() + text.size()) size = 0;
        } else {
            files.push_back(args[i]);
        }
    }
    if (files.size() != 2 || size < 1 || size > 4096) {
        err << "Usage: " << kThumbnailerUsage << "\n" << kThumbnailerSummary << "\n";
        return 2;
    }
    const std::filesystem::path input = files[0], output = files[1];
    try {
        std::vector<uint8_t> book = ReadFb2File(input);
        TMyMemStream stream;
        stream.Write(book.data(), static_cast<int32_t>(std::min<size_t>(book.size(), INT32_MAX - 1)));
        const uint8_t zero = 0;
        stream.Write(&zero, 1);  // the cover finder reads text followed by a zero byte
        stream.SetSize(stream.Size() - 1);
        book = {};
        // The reader's caps hold: a picture declared beyond them is refused before decoding.
        const std::unique_ptr<TBitmap> cover = GetCover(stream);
        if (!cover || cover->Width <= 0 || cover->Height <= 0) {
            err << "shelvara-thumbnailer: " << input.string() << ": no cover picture\n";
            return 1;
        }
        const std::vector<uint8_t> png = EncodePng(ScaledToFit(*cover, size, size), /*fast=*/true);
        if (png.empty()) RaiseFixedError("the picture cannot be written as PNG");
        ReplaceFile(output, png.data(), png.size());
        return 0;
    } catch (const std::exception& e) {
        err << "shelvara-thumbnailer: " << input.string() << ": " << e.what() << "\n";
        return 1;
    }
}
