/*
 * Tests QtImageDecoding through AppIconDecoder::thumbnail: which image of an icon file is chosen
 * and how it is scaled, and which inputs yield nothing. Helpers build icon files in memory from
 * PNGs generated with QImage. Each entry gets its own red value, so the first pixel's red tells
 * which entry was decoded.
 */
#include "Velmora/Desktop/QtImageDecoding.hpp"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QGuiApplication>

#include <QImage>
#include "../QtTestApp.hpp"

#include "Ostrakit/AppMetadata/AppIconDecoder.hpp"
#include "Simulator/IcnsImage.hpp"

namespace velmora::app {
namespace {

// Encodes a solid square of the given side and colour as PNG bytes, written into a QByteArray
// through a QBuffer.
std::string png(int side, QColor colour) {
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// Writes the value most significant byte first; 0x108 becomes the bytes 00 00 01 08.
void appendBigEndian(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
}

// An icon file whose images are PNGs of the given sides, each in a colour of its own (red = index).
std::string icns(const std::vector<std::pair<const char*, int>>& images) {
    std::string entries;
    for (std::size_t i = 0; i < images.size(); ++i) {
        // Red is 40 times the index: the fourth entry is red 120, the sixth 200.
        const std::string data = png(images[i].second, QColor(static_cast<int>(i) * 40, 0, 0));
        // Each entry is its four-character type, then a length counting its own 8 header bytes
        // plus the PNG, then the PNG.
        entries.append(images[i].first, 4);
        appendBigEndian(entries, static_cast<std::uint32_t>(data.size() + 8));
        entries += data;
    }
    std::string file = "icns";
    // The file's 8-byte header, "icns" and a total length that includes those 8 bytes, goes before
    // the entries.
    appendBigEndian(file, static_cast<std::uint32_t>(entries.size() + 8));
    return file + entries;
}

class QtImageDecodingTests : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { testing::application(); }

    QtImageDecoding decoder;
};

TEST_F(QtImageDecodingTests, PicksAndScalesTheRightImageOfAnIconFile) {
    const std::string file =
        icns({{"icp4", 16}, {"icp5", 32}, {"ic07", 128}, {"ic08", 256}, {"ic09", 512}, {"ic10", 1024}});
    const struct {
        int wanted;
        int width;
        int red;
    } cases[] = {{256, 256, 120}, {300, 300, 160}, {2048, 1024, 200}, {16, 16, 0}};
    for (const auto& c : cases) {
        const auto bitmap = ostrakit::AppIconDecoder::thumbnail(decoder, file, c.wanted);
        ASSERT_TRUE(bitmap) << c.wanted;
        EXPECT_EQ(bitmap->width, c.width) << c.wanted;
        EXPECT_EQ(bitmap->rgba[0], c.red) << c.wanted;
    }
}

TEST_F(QtImageDecodingTests, RefusesOversizedAndForeignBytesAndReadsTheSimulatorsIcons) {
    // A plain PNG 2048 pixels square gives no thumbnail, and bytes that are no image give none
    // either.
    EXPECT_EQ(ostrakit::AppIconDecoder::thumbnail(decoder, png(2048, Qt::blue), 256), std::nullopt);
    EXPECT_EQ(ostrakit::AppIconDecoder::thumbnail(decoder, "keine Grafik", 256), std::nullopt);
    // The simulator's icon comes back 32 pixels wide although 256 was asked, so a smaller image is
    // not scaled up; its pixels take four bytes each.
    const auto small = ostrakit::AppIconDecoder::thumbnail(decoder, sim::IcnsImage::build(7), 256);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->width, 32);
    EXPECT_EQ(small->rgba.size(), 32u * 32u * 4u);
}

// Found by the fuzzer: an icon file of 118 bytes, a broken PNG entry and bytes past the length its
// header gives, made Qt's ICNS reader ask for two gigabytes. Files whose structure does not add up
// are not decoded at all.
TEST_F(QtImageDecodingTests, DecodesNoIconFileWhoseEntriesDoNotFillItsLength) {
    const std::string found = QByteArray::fromBase64(
                                  "aWNucwAAAFZpYzEwAAAATolQTkcNCkpKSkpKSkpKSkpKSkpKSkpKSkpKSkpKSkpKSkpKSkpKSkpKSkpKSkp"
                                  "KSkpKSkpKSkpKShoKAAAAF0lIRFIASkpKSkpKSkpKSkoATolQTkcNChoKAAAADUlIRFIAAMNLAAAAAA==")
                                  .toStdString();
    const std::string valid = icns({{"ic07", 128}});
    struct Case {
        const char* name;
        std::string bytes;
        bool decoded;
    };
    // Dropping the last byte leaves the header's length beyond the data; appending 16 bytes leaves
    // data past it. Both are refused, while the untouched file decodes.
    const Case cases[] = {
        {"the fuzzer's file", found, false},
        {"a valid file", valid, true},
        {"bytes after the end", valid + std::string(16, '\x7f'), false},
        {"a length beyond the file", valid.substr(0, valid.size() - 1), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ostrakit::AppIconDecoder::thumbnail(decoder, c.bytes, 256).has_value(), c.decoded) << c.name;
    }
}

}  // namespace
}  // namespace velmora::app
