// MD5 digest: the RFC 1321 test suite, piecewise feeding across block
// boundaries, streams and files, digest reuse, and signature comparison.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "boost_md5.h"
#include "test_env.h"

namespace {

// Asking for the digest finishes the calculation, which is why the object is taken by non-const
// reference. More text may only follow after a reset.
std::string Hex(boost::md5& m) { return m.digest().hex_str_value(); }

struct Vector {
    const char* text;
    const char* digest;
};

// RFC 1321, appendix A.5.
const Vector kRfcSuite[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

// The same text goes in as a C string through update, through the constructor, as bytes with a
// length, and as a stream. All of them must give the published digest, so a difference points to
// one way of feeding and not to the algorithm.
TEST(Md5Test, RfcSuiteThroughEveryWayOfFeeding) {
    for (const Vector& v : kRfcSuite) {
        SCOPED_TRACE(v.text);
        boost::md5 by_update;
        by_update.update(v.text);
        EXPECT_EQ(v.digest, Hex(by_update));

        boost::md5 by_ctor(v.text);
        EXPECT_EQ(v.digest, Hex(by_ctor));

        std::string s = v.text;
        boost::md5 by_bytes(s.data(), static_cast<boost::md5::uint32_t>(s.size()));
        EXPECT_EQ(v.digest, Hex(by_bytes));

        std::istringstream in(s);
        boost::md5 by_stream(in);
        EXPECT_EQ(v.digest, Hex(by_stream));
    }
    // An object that was never fed counts as one fed with the empty text.
    boost::md5 nothing;
    EXPECT_EQ("d41d8cd98f00b204e9800998ecf8427e", Hex(nothing));
}

TEST(Md5Test, PiecewiseFeedingMatchesOneCall) {
    // Long enough to cross several blocks at every piece size.
    std::string text;
    // The letters repeat after 26 characters, which does not divide the block size of 64, so
    // neighbouring blocks differ. A block that is skipped, repeated or swapped therefore changes
    // the digest.
    for (int i = 0; i < 300; ++i) text.push_back(static_cast<char>('a' + (i * 7) % 26));
    boost::md5 whole(text.data(), static_cast<boost::md5::uint32_t>(text.size()));
    const std::string expected = Hex(whole);
    // The sizes lie around 56, where the length field of the last block begins, and 64, the block
    // size. With 65 the start of each piece moves one byte further within a block; with 1 the
    // internal buffer fills byte by byte.
    for (size_t piece : {1u, 55u, 56u, 63u, 64u, 65u, 127u}) {
        SCOPED_TRACE(piece);
        boost::md5 m;
        for (size_t pos = 0; pos < text.size(); pos += piece) {
            // The last piece may be shorter: 300 bytes in pieces of 127 are 127, 127 and 46.
            size_t n = std::min(piece, text.size() - pos);
            m.update(text.data() + pos, static_cast<boost::md5::uint32_t>(n));
        }
        EXPECT_EQ(expected, Hex(m));
    }
}

// Padding adds at least a marker byte and an eight-byte length. For 55 bytes that is 55 + 1 + 8 =
// 64, exactly one block; 56 would need 65 and spills into the next.
TEST(Md5Test, LengthsAroundThePaddingBoundary) {
    // 55 bytes pad into one block, 56 and 64 need a second one.
    struct Case {
        size_t length;
        const char* digest;
    };
    const Case cases[] = {
        {55, "ef1772b6dff9a122358552954ad0df65"}, {56, "3b0c8ac703f828b04c6c197006d17218"},
        {63, "b06521f39153d618550606be297466d5"}, {64, "014842d480b571495a4a0363793f7367"},
        {65, "c743a45e0d2e6a95cb859adae0248435"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        std::string text(c.length, 'a');
        boost::md5 m(text.c_str());
        EXPECT_EQ(c.digest, Hex(m));
    }
}

TEST(Md5Test, DigestIsStableAndBytesMatchText) {
    boost::md5 m("abc");
    // Kept as a reference to compare addresses below: repeated calls must return the same stored
    // digest. Padding the data a second time would give another value.
    const boost::md5::digest_type& first = m.digest();
    const std::string text = first.hex_str_value();
    EXPECT_EQ(text, m.digest().hex_str_value());
    EXPECT_EQ(&first, &m.digest());
    const unsigned char expected[16] = {0x90, 0x01, 0x50, 0x98, 0x3c, 0xd2, 0x4f, 0xb0,
                                        0xd6, 0x96, 0x3f, 0x7d, 0x28, 0xe1, 0x7f, 0x72};
    // The raw bytes stand in the same order as the pairs of hex digits in the text.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(expected[i], m.digest().value()[i]) << i;

    // A digest read back from its text, copies and resets.
    boost::md5::digest_type parsed("900150983CD24FB0D6963F7D28E17F72");
    // Upper-case digits are accepted when a digest is read from text, but it is always written in
    // lower case here. The copy made next must keep its value after the source is reset to zeros.
    EXPECT_STREQ("900150983cd24fb0d6963f7d28e17f72", parsed.hex_str_value());
    boost::md5::digest_type copy(parsed);
    parsed.reset();
    EXPECT_STREQ("00000000000000000000000000000000", parsed.hex_str_value());
    EXPECT_STREQ("900150983cd24fb0d6963f7d28e17f72", copy.hex_str_value());

    // A new text needs a new object, or a reset.
    m.reset("message digest");
    EXPECT_EQ("f96b697d7cb7938d525a2f31aaf161d0", Hex(m));
}

TEST(Md5Test, FilesAndSizedStreams) {
    namespace fs = std::filesystem;
    fs::path file = fs::temp_directory_path() / testenv::UniqueName("md5");
    {
        // The inner block ends the life of this stream, which writes out its buffer and closes the
        // file. Without it the digest below might be taken from an incomplete file.
        std::ofstream out(file, std::ios::binary);
        // Several 1024-byte stream pieces, not a multiple of the piece size.
        for (int i = 0; i < 2500; ++i) out.put(static_cast<char>(i % 251));
    }
    std::string content(2500, '\0');
    for (int i = 0; i < 2500; ++i) content[i] = static_cast<char>(i % 251);
    boost::md5 direct(content.data(), 2500);
    boost::md5 from_file(boost::filesystem::path(file.string()));
    EXPECT_EQ(Hex(direct), Hex(from_file));
    fs::remove(file);

    // A file that cannot be opened gives the digest of no bytes, the same as an empty file, so the
    // digest alone does not tell the two apart.
    boost::md5 missing(
        boost::filesystem::path((fs::temp_directory_path() / testenv::UniqueName("none")).string()));
    EXPECT_EQ("d41d8cd98f00b204e9800998ecf8427e", Hex(missing));

    std::istringstream in("abcdef");
    // Only the first 3 of the 6 characters are read, hence the digest of "abc".
    boost::md5 first_three(in, 3);
    EXPECT_EQ("900150983cd24fb0d6963f7d28e17f72", Hex(first_three));
}

TEST(Md5Test, SignatureCheckIsExact) {
    const std::string content = "10001-100-order42-" + std::string("shared-key");
    boost::md5 m(content.c_str());
    const std::string sign = Hex(m);
    std::string upper = sign;
    // The upper-case case needs at least one letter in the digest. If the content is changed and
    // its digest has digits only, upper equals sign and the case no longer holds.
    for (char& ch : upper) ch = static_cast<char>(toupper(ch));
    std::string one_off = sign;
    // Changes the last of the 32 characters to another valid hex digit, so a comparison that stops
    // early would accept it.
    one_off[31] = one_off[31] == '0' ? '1' : '0';

    struct Case {
        std::string received;
        bool ok;
    };
    // Only the exact text passes: another letter case, an added space, a missing last character
    // and the empty text are all refused.
    const Case cases[] = {
        {sign, true},     {upper, false}, {sign + " ", false}, {sign.substr(0, 31), false},
        {one_off, false}, {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.received);
        // CheckMd5Sign works out the digest of the content itself, while SignatureEquals gets two
        // finished texts. Both must agree on every case.
        EXPECT_EQ(c.ok, CheckMd5Sign(content, c.received));
        EXPECT_EQ(c.ok, SignatureEquals(sign, c.received));
    }
}

}  // namespace
