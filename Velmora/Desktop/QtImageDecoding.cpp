#include "Velmora/Desktop/QtImageDecoding.hpp"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace velmora::app {

namespace {

using Properties = platform::ImageSource::Properties;

std::uint32_t bigEndian32(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3]));
}

// The pixel side of an ICNS image type; 0 for the entries that hold no image of their own (masks,
// table of contents, version, names).
int icnsSide(std::string_view type) {
    static const std::pair<std::string_view, int> sides[] = {
        {"is32", 16},  {"ics#", 16},   {"ics4", 16},  {"ics8", 16},  {"icp4", 16},  {"ic04", 16},
        {"il32", 32},  {"ICN#", 32},   {"icl4", 32},  {"icl8", 32},  {"icp5", 32},  {"ic05", 32},
        {"ic11", 32},  {"ih32", 48},   {"ich#", 48},  {"ich4", 48},  {"ich8", 48},  {"icp6", 64},
        {"ic12", 64},  {"it32", 128},  {"ic07", 128}, {"ic08", 256}, {"ic13", 256}, {"ic09", 512},
        {"ic14", 512}, {"ic10", 1024},
    };
    for (const auto& [name, side] : sides) {
        if (name == type) {
            return side;
        }
    }
    return 0;
}

bool isIcnsMaskOrMetadata(std::string_view type) {
    return type.ends_with("8mk") || type == "TOC " || type == "icnV" || type == "name" || type == "info" ||
           type == "sbtp" || type == "slct";
}

// The sizes of an ICNS file's images, in the order its reader counts them, read from the entry headers
// alone: Qt's ICNS reader does not tell sizes without decoding. A PNG entry's own header gives its
// size; other entries have the size their type stands for. Absent when the file's structure is broken
// or holds an entry this table does not know, so that nothing is decoded on a guess.
std::optional<std::vector<Properties>> icnsImageSizes(std::string_view bytes) {
    // Qt's ICNS reader goes on past the length the header gives and trusts the entry lengths it finds
    // there: a few bytes after the end asked it for two gigabytes. The header's length must be the
    // file's, and the entries must fill it exactly.
    if (bytes.size() < 8 || bytes.substr(0, 4) != "icns" || bigEndian32(bytes, 4) != bytes.size()) {
        return std::nullopt;
    }
    const std::size_t end = bytes.size();
    std::vector<Properties> sizes;
    std::size_t at = 8;
    for (; at + 8 <= end;) {
        const std::string_view type = bytes.substr(at, 4);
        const std::uint32_t length = bigEndian32(bytes, at + 4);
        if (length < 8 || at + length > end) {
            return std::nullopt;
        }
        if (!isIcnsMaskOrMetadata(type)) {
            const std::string_view data = bytes.substr(at + 8, length - 8);
            if (data.size() >= 24 && data.substr(0, 8) == "\x89PNG\r\n\x1a\n") {
                sizes.push_back({bigEndian32(data, 16), bigEndian32(data, 20)});
            } else if (const int side = icnsSide(type); side > 0) {
                sizes.push_back({side, side});
            } else {
                return std::nullopt;
            }
        }
        at += length;
    }
    if (at != end) {
        return std::nullopt;
    }
    return sizes;
}

class QtImageSource final : public platform::ImageSource {
  public:
    QtImageSource(QByteArray bytes, int count, std::optional<std::vector<Properties>> knownSizes)
        : bytes_(std::move(bytes)), count_(count), knownSizes_(std::move(knownSizes)) {}

    int imageCount() const override { return count_; }

    Properties properties(int index) const override {
        if (knownSizes_) {
            return index >= 0 && index < static_cast<int>(knownSizes_->size()) ? (*knownSizes_)[index]
                                                                               : Properties{};
        }
        QBuffer buffer;
        QImageReader reader;
        if (!open(index, buffer, reader)) {
            return {};
        }
        const QSize size = reader.size();
        if (!size.isValid()) {
            return {};
        }
        return {size.width(), size.height()};
    }

    std::optional<platform::Bitmap> thumbnail(int index, int maxPixelSize) const override {
        QBuffer buffer;
        QImageReader reader;
        if (!open(index, buffer, reader) || maxPixelSize <= 0) {
            return std::nullopt;
        }
        reader.setAutoTransform(true);
        const QSize size = reader.size();
        if (size.isValid() && std::max(size.width(), size.height()) > maxPixelSize) {
            reader.setScaledSize(size.scaled(maxPixelSize, maxPixelSize, Qt::KeepAspectRatio));
        }
        QImage image = reader.read();
        if (image.isNull()) {
            return std::nullopt;
        }
        if (std::max(image.width(), image.height()) > maxPixelSize) {
            // Readers that cannot scale while reading hand back the full image.
            image = image.scaled(maxPixelSize, maxPixelSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        }
        image = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
        platform::Bitmap bitmap;
        bitmap.width = image.width();
        bitmap.height = image.height();
        bitmap.rgba.resize(static_cast<std::size_t>(image.width()) *
                           static_cast<std::size_t>(image.height()) * 4);
        for (int y = 0; y < image.height(); ++y) {
            std::memcpy(bitmap.rgba.data() +
                            static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width()) * 4,
                        image.constScanLine(y), static_cast<std::size_t>(image.width()) * 4);
        }
        return bitmap;
    }

  private:
    bool open(int index, QBuffer& buffer, QImageReader& reader) const {
        if (index < 0 || index >= count_) {
            return false;
        }
        buffer.setData(bytes_);
        if (!buffer.open(QIODevice::ReadOnly)) {
            return false;
        }
        reader.setDevice(&buffer);
        reader.setDecideFormatFromContent(true);
        return index == 0 || reader.jumpToImage(index);
    }

    QByteArray bytes_;
    int count_;
    std::optional<std::vector<Properties>> knownSizes_;
};

}  // namespace

std::unique_ptr<platform::ImageSource> QtImageDecoding::createSource(std::string_view bytes) const {
    QByteArray data(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    if (!buffer.open(QIODevice::ReadOnly)) {
        return nullptr;
    }
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead()) {
        return nullptr;
    }
    // Formats with one image report 0.
    const int count = std::max(reader.imageCount(), 1);
    const bool isIcns = reader.format() == "icns";
    buffer.close();
    std::optional<std::vector<Properties>> sizes;
    if (isIcns) {
        sizes = icnsImageSizes(bytes);
        if (!sizes || static_cast<int>(sizes->size()) != count) {
            // Sizes that may not match the reader's images: none are known, none are decoded.
            sizes = std::vector<Properties>(static_cast<std::size_t>(count));
        }
    }
    return std::make_unique<QtImageSource>(std::move(data), count, std::move(sizes));
}

}  // namespace velmora::app
