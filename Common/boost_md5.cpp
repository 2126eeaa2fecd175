#include "boost_md5.h"

#include <cstring>
#include <fstream>

namespace boost {

namespace {

typedef md5::uint8_t u8;
typedef md5::uint32_t u32;

const u32 kInitState[4] = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u};

// floor(abs(sin(i + 1)) * 2^32), RFC 1321 section 3.4.
const u32 kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

const int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

inline u32 RotateLeft(u32 x, int n) { return (x << n) | (x >> (32 - n)); }

void EncodeLittleEndian(u8* out, const u32* in, size_t words) {
    for (size_t i = 0; i < words; ++i) {
        out[4 * i] = static_cast<u8>(in[i]);
        out[4 * i + 1] = static_cast<u8>(in[i] >> 8);
        out[4 * i + 2] = static_cast<u8>(in[i] >> 16);
        out[4 * i + 3] = static_cast<u8>(in[i] >> 24);
    }
}

// Overwrites memory in a way the compiler may not drop as a dead store.
void SecureZero(void* p, size_t n) {
    volatile u8* v = static_cast<volatile u8*>(p);
    while (n--) *v++ = 0;
}

int HexNibble(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

}  // namespace

// ---- digest_type

md5::digest_type::digest_type() { std::memset(the_value, 0, sizeof(the_value)); }

md5::digest_type::digest_type(const value_type& a_value) {
    std::memcpy(the_value, a_value, sizeof(the_value));
}

md5::digest_type::digest_type(const char* a_hex_str_value) { reset(a_hex_str_value); }

md5::digest_type::digest_type(const digest_type& other) {
    std::memcpy(the_value, other.the_value, sizeof(the_value));
}

md5::digest_type& md5::digest_type::operator=(const digest_type& other) {
    if (this != &other) reset(other.the_value);
    return *this;
}

md5::digest_type::~digest_type() {}

void md5::digest_type::reset() {
    std::memset(the_value, 0, sizeof(the_value));
    the_hex_str_value.reset();
}

void md5::digest_type::reset(const value_type& a_value) {
    std::memmove(the_value, a_value, sizeof(the_value));
    the_hex_str_value.reset();
}

void md5::digest_type::reset(const char* a_hex_str_value) {
    the_hex_str_value.reset();
    std::memset(the_value, 0, sizeof(the_value));
    if (a_hex_str_value == nullptr) return;
    size_t len = std::strlen(a_hex_str_value);
    for (size_t i = 0; i < sizeof(the_value) && 2 * i + 1 < len; ++i) {
        the_value[i] =
            static_cast<u8>((HexNibble(a_hex_str_value[2 * i]) << 4) | HexNibble(a_hex_str_value[2 * i + 1]));
    }
}

const char* md5::digest_type::hex_str_value() const {
    if (!the_hex_str_value) {
        static const char kDigits[] = "0123456789abcdef";
        the_hex_str_value.reset(new char[sizeof(hex_str_value_type)]);
        for (size_t i = 0; i < sizeof(the_value); ++i) {
            the_hex_str_value[2 * i] = kDigits[the_value[i] >> 4];
            the_hex_str_value[2 * i + 1] = kDigits[the_value[i] & 0x0f];
        }
        the_hex_str_value[32] = '\0';
    }
    return the_hex_str_value.get();
}

// ---- md5

md5::md5() { init(); }

md5::md5(const char* a_str) {
    init();
    update(a_str);
}

md5::md5(const void* a_data, uint32_t a_data_size) {
    init();
    update(a_data, a_data_size);
}

md5::md5(std::istream& a_istream_to_read) {
    init();
    update(a_istream_to_read);
}

md5::md5(const boost::filesystem::path& a_path) {
    init();
    std::ifstream in(a_path.c_str(), std::ios::in | std::ios::binary);
    if (in.is_open()) update(in);
}

md5::md5(std::istream& a_istream_to_read, uint32_t a_size) {
    init();
    update(a_istream_to_read, a_size);
}

md5::~md5() {
    SecureZero(the_buffer, sizeof(the_buffer));
    the_digest.reset();
    SecureZero(const_cast<u8*>(the_digest.value()), sizeof(digest_type::value_type));
}

void md5::init() {
    std::memcpy(the_state, kInitState, sizeof(the_state));
    the_count[0] = the_count[1] = 0;
    std::memset(the_buffer, 0, sizeof(the_buffer));
    the_digest.reset();
    the_is_dirty = true;
}

void md5::update(const char* a_str) {
    if (a_str == nullptr) return;
    update(a_str, static_cast<uint32_t>(std::strlen(a_str)));
}

void md5::update(const void* a_data, uint32_t a_data_size) {
    if (a_data_size == 0) return;
    const u8* input = static_cast<const u8*>(a_data);
    the_is_dirty = true;

    uint32_t index = (the_count[0] >> 3) & 0x3f;
    uint32_t added_bits = a_data_size << 3;
    the_count[0] += added_bits;
    if (the_count[0] < added_bits) ++the_count[1];
    the_count[1] += a_data_size >> 29;

    uint32_t space = 64 - index;
    uint32_t i = 0;
    if (a_data_size >= space) {
        std::memcpy(&the_buffer[index], input, space);
        process_block(the_buffer);
        // Whole blocks straight from the caller's data, without copying.
        for (i = space; a_data_size - i >= 64; i += 64) process_block(&input[i]);
        index = 0;
    }
    std::memcpy(&the_buffer[index], &input[i], a_data_size - i);
}

void md5::update(std::istream& a_istream_to_read) {
    char piece[1024];
    while (!a_istream_to_read.fail() && !a_istream_to_read.bad()) {
        a_istream_to_read.read(piece, sizeof(piece));
        update(piece, static_cast<uint32_t>(a_istream_to_read.gcount()));
    }
}

void md5::update(std::istream& a_istream_to_read, uint32_t a_size) {
    char piece[1024];
    while (a_size > 0 && !a_istream_to_read.fail() && !a_istream_to_read.bad()) {
        std::streamsize want = a_size < sizeof(piece) ? a_size : sizeof(piece);
        a_istream_to_read.read(piece, want);
        uint32_t got = static_cast<uint32_t>(a_istream_to_read.gcount());
        update(piece, got);
        a_size -= got;
    }
}

const md5::digest_type& md5::digest() {
    if (the_is_dirty) {
        u8 bits[8];
        EncodeLittleEndian(bits, the_count, 2);

        static const u8 kPadding[64] = {0x80};
        uint32_t index = (the_count[0] >> 3) & 0x3f;
        uint32_t pad_len = index < 56 ? 56 - index : 120 - index;
        update(kPadding, pad_len);
        update(bits, 8);

        digest_type::value_type value;
        EncodeLittleEndian(value, the_state, 4);
        the_digest.reset(value);
        the_is_dirty = false;
    }
    return the_digest;
}

void md5::reset() { init(); }

void md5::reset(const char* a_str) {
    init();
    update(a_str);
}

void md5::reset(const void* a_data, uint32_t a_data_size) {
    init();
    update(a_data, a_data_size);
}

void md5::reset(std::istream& a_istream_to_read) {
    init();
    update(a_istream_to_read);
}

void md5::reset(const boost::filesystem::path& a_path) {
    init();
    std::ifstream in(a_path.c_str(), std::ios::in | std::ios::binary);
    if (in.is_open()) update(in);
}

void md5::reset(std::istream& a_istream_to_read, uint32_t a_size) {
    init();
    update(a_istream_to_read, a_size);
}

void md5::process_block(const uint8_t* block) {
    u32 x[16];
    for (int i = 0; i < 16; ++i) {
        x[i] = static_cast<u32>(block[4 * i]) | (static_cast<u32>(block[4 * i + 1]) << 8) |
               (static_cast<u32>(block[4 * i + 2]) << 16) | (static_cast<u32>(block[4 * i + 3]) << 24);
    }
    u32 a = the_state[0], b = the_state[1], c = the_state[2], d = the_state[3];
    for (int i = 0; i < 64; ++i) {
        u32 f;
        int g;
        int round = i / 16;
        switch (round) {
            case 0:
                f = (b & c) | (~b & d);
                g = i;
                break;
            case 1:
                f = (b & d) | (c & ~d);
                g = (5 * i + 1) % 16;
                break;
            case 2:
                f = b ^ c ^ d;
                g = (3 * i + 5) % 16;
                break;
            default:
                f = c ^ (b | ~d);
                g = (7 * i) % 16;
                break;
        }
        u32 next = b + RotateLeft(a + f + kSine[i] + x[g], kShift[round][i % 4]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    the_state[0] += a;
    the_state[1] += b;
    the_state[2] += c;
    the_state[3] += d;
    SecureZero(x, sizeof(x));
}

}  // namespace boost

bool SignatureEquals(const std::string& expected, const std::string& received) {
    // The length of a signature is no secret; its bytes are.
    if (expected.size() != received.size()) return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        diff |= static_cast<unsigned char>(expected[i] ^ received[i]);
    }
    return diff == 0;
}

bool CheckMd5Sign(const std::string& content, const std::string& sign) {
    boost::md5 md5;
    md5.update(content.data(), static_cast<boost::md5::uint32_t>(content.size()));
    return SignatureEquals(md5.digest().hex_str_value(), sign);
}
