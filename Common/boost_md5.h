#pragma once
// MD5 message digest (RFC 1321) over data fed in one piece or several; the
// rounds are nettle's.
#include <boost/filesystem/path.hpp>
#include <cstdint>
#include <istream>
#include <memory>
#include <string>

struct md5_ctx;

namespace boost {

class md5 {
public:
    typedef std::uint8_t uint8_t;
    typedef std::uint32_t uint32_t;

    class digest_type {
    public:
        typedef uint8_t value_type[16];
        typedef char hex_str_value_type[33];

        digest_type();
        explicit digest_type(const value_type& a_value);
        // 32 hexadecimal digits.
        explicit digest_type(const char* a_hex_str_value);
        digest_type(const digest_type& other);
        digest_type& operator=(const digest_type& other);
        ~digest_type();

        // Back to all zero bytes.
        void reset();
        void reset(const value_type& a_value);
        // 32 hexadecimal digits, either case; a character that is no digit counts 0.
        void reset(const char* a_hex_str_value);

        const value_type& value() const { return the_value; }
        // 32 lower-case hexadecimal digits; owned by this digest, valid until it changes.
        const char* hex_str_value() const;

    private:
        value_type the_value;
        // Made on first request; each digest owns its own text.
        mutable std::unique_ptr<char[]> the_hex_str_value;
    };

    md5();
    // The text without its terminator.
    explicit md5(const char* a_str);
    md5(const void* a_data, uint32_t a_data_size);
    // The whole stream.
    explicit md5(std::istream& a_istream_to_read);
    // The whole file; a file that cannot be opened feeds nothing.
    explicit md5(const boost::filesystem::path& a_path);
    // At most a_size bytes of the stream.
    md5(std::istream& a_istream_to_read, uint32_t a_size);
    ~md5();

    md5(const md5&) = delete;
    md5& operator=(const md5&) = delete;

    void update(const char* a_str);
    void update(const void* a_data, uint32_t a_data_size);
    // Reads the stream in pieces of 1024 bytes until it ends or fails.
    void update(std::istream& a_istream_to_read);
    // At most a_size bytes of the stream.
    void update(std::istream& a_istream_to_read, uint32_t a_size);

    // The digest of what was fed since the last reset, worked out again only
    // when data came since the last call.
    const digest_type& digest();

    // Back to the initial state with nothing fed.
    void reset();
    void reset(const char* a_str);
    void reset(const void* a_data, uint32_t a_data_size);
    void reset(std::istream& a_istream_to_read);
    void reset(const boost::filesystem::path& a_path);
    void reset(std::istream& a_istream_to_read, uint32_t a_size);

private:
    void init();

    std::unique_ptr<::md5_ctx> the_context;
    digest_type the_digest;
    bool the_is_dirty;
};

}  // namespace boost

// Compares two signature texts in a time that does not depend on where they
// differ: same length and same bytes (case matters).
bool SignatureEquals(const std::string& expected, const std::string& received);

// True when sign is the lower-case MD5 text of content (the signed fields with
// the shared key already appended).
bool CheckMd5Sign(const std::string& content, const std::string& sign);
