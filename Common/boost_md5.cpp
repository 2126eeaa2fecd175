/*
 * Computes MD5 digests with nettle and checks signature texts against them. Constructors and
 * resets start from init, and their data ends up in the buffer form of update, which marks the
 * stored digest stale. A call to digest then finishes a copy of the running state and keeps the
 * result until more data arrives. The digest object builds its hexadecimal text on demand and
 * drops it when its bytes change. CheckMd5Sign runs this whole path once and hands the text to
 * SignatureEquals.
 */
#include "boost_md5.h"

#include <nettle/md5.h>

#include <cstring>
#include <fstream>

namespace boost {

namespace {

typedef md5::uint8_t u8;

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

// Copies the bytes only; the new digest builds its own text when asked.
md5::digest_type::digest_type(const digest_type& other) {
    std::memcpy(the_value, other.the_value, sizeof(the_value));
}

md5::digest_type& md5::digest_type::operator=(const digest_type& other) {
    // Self-assignment must not reach reset, which would free the text a caller may still hold from
    // hex_str_value.
    if (this != &other) reset(other.the_value);
    return *this;
}

md5::digest_type::~digest_type() {}

void md5::digest_type::reset() {
    std::memset(the_value, 0, sizeof(the_value));
    the_hex_str_value.reset();
}

void md5::digest_type::reset(const value_type& a_value) {
    // memmove allows a_value to be this digest's own array, as in d.reset(d.value()).
    std::memmove(the_value, a_value, sizeof(the_value));
    the_hex_str_value.reset();
}

void md5::digest_type::reset(const char* a_hex_str_value) {
    the_hex_str_value.reset();
    std::memset(the_value, 0, sizeof(the_value));
    if (a_hex_str_value == nullptr) return;
    size_t len = std::strlen(a_hex_str_value);
    // Takes two digits per byte and stops at 16 bytes or at the last full pair. "abc" gives 0xab
    // followed by 15 zero bytes, since the lone c is dropped; digits after the 32nd are ignored.
    for (size_t i = 0; i < sizeof(the_value) && 2 * i + 1 < len; ++i) {
        the_value[i] =
            static_cast<u8>((HexNibble(a_hex_str_value[2 * i]) << 4) | HexNibble(a_hex_str_value[2 * i + 1]));
    }
}

// Fills the cached text although it is const, so threads sharing one digest need a lock around the
// first call. The high half of a byte comes first: 0xa7 becomes "a7".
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

md5::md5() : the_context(new ::md5_ctx) { init(); }

md5::md5(const char* a_str) : md5() { update(a_str); }

md5::md5(const void* a_data, uint32_t a_data_size) : md5() { update(a_data, a_data_size); }

md5::md5(std::istream& a_istream_to_read) : md5() { update(a_istream_to_read); }

md5::md5(const boost::filesystem::path& a_path) : md5() {
    std::ifstream in(a_path.c_str(), std::ios::in | std::ios::binary);
    if (in.is_open()) update(in);
}

md5::md5(std::istream& a_istream_to_read, uint32_t a_size) : md5() { update(a_istream_to_read, a_size); }

md5::~md5() {
    // Wipe the state while the_context still owns it; the memory is freed after this body ends.
    SecureZero(the_context.get(), sizeof(::md5_ctx));
    the_digest.reset();
    // The reset above already zeroes the bytes, but the compiler may drop a plain memset just
    // before destruction, so they are overwritten again through SecureZero.
    SecureZero(const_cast<u8*>(the_digest.value()), sizeof(digest_type::value_type));
}

void md5::init() {
    md5_init(the_context.get());
    the_digest.reset();
    // Dirty even with nothing fed, so that digest() returns the MD5 of empty input and not the
    // zero bytes left by reset.
    the_is_dirty = true;
}

void md5::update(const char* a_str) {
    if (a_str == nullptr) return;
    update(a_str, static_cast<uint32_t>(std::strlen(a_str)));
}

void md5::update(const void* a_data, uint32_t a_data_size) {
    // An empty piece changes nothing, so a cached digest stays valid and a_data may be null here.
    if (a_data_size == 0) return;
    md5_update(the_context.get(), a_data_size, static_cast<const u8*>(a_data));
    the_is_dirty = true;
}

void md5::update(std::istream& a_istream_to_read) {
    char piece[1024];
    while (!a_istream_to_read.fail() && !a_istream_to_read.bad()) {
        a_istream_to_read.read(piece, sizeof(piece));
        // A short last read sets the fail state but still delivers bytes, so they are fed before
        // the loop tests the stream again. 2500 bytes arrive as 1024, 1024 and 452.
        update(piece, static_cast<uint32_t>(a_istream_to_read.gcount()));
    }
}

void md5::update(std::istream& a_istream_to_read, uint32_t a_size) {
    char piece[1024];
    while (a_size > 0 && !a_istream_to_read.fail() && !a_istream_to_read.bad()) {
        std::streamsize want = static_cast<std::streamsize>(a_size < sizeof(piece) ? a_size : sizeof(piece));
        a_istream_to_read.read(piece, want);
        uint32_t got = static_cast<uint32_t>(a_istream_to_read.gcount());
        update(piece, got);
        // got never exceeds want, which never exceeds a_size, so the unsigned count cannot wrap. A
        // limit of 1500 reads 1024, then 476.
        a_size -= got;
    }
}

// The reference is to a member: a later reset, or a later digest() after new data, changes what it
// shows.
const md5::digest_type& md5::digest() {
    if (the_is_dirty) {
        // nettle starts over after a digest: work on a copy, so that more
        // data continues the same text.
        ::md5_ctx done = *the_context;
        digest_type::value_type value;
        md5_digest(&done, sizeof(value), value);
        SecureZero(&done, sizeof(done));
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
    // Start over before opening, so a file that fails to open leaves the empty state and not the
    // earlier data.
    init();
    std::ifstream in(a_path.c_str(), std::ios::in | std::ios::binary);
    if (in.is_open()) update(in);
}

void md5::reset(std::istream& a_istream_to_read, uint32_t a_size) {
    init();
    update(a_istream_to_read, a_size);
}

}  // namespace boost

bool SignatureEquals(const std::string& expected, const std::string& received) {
    // The length of a signature is no secret; its bytes are.
    if (expected.size() != received.size()) return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        // Collects differing bits without leaving early; one mismatch, such as 'a' against 'A'
        // (0x20), keeps diff nonzero to the end.
        diff |= static_cast<unsigned char>(expected[i] ^ received[i]);
    }
    return diff == 0;
}

bool CheckMd5Sign(const std::string& content, const std::string& sign) {
    boost::md5 md5;
    // Passing the size hashes zero bytes inside content too; the const char* form would stop at
    // the first one.
    md5.update(content.data(), static_cast<boost::md5::uint32_t>(content.size()));
    return SignatureEquals(md5.digest().hex_str_value(), sign);
}
