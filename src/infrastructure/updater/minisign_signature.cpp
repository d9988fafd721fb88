/*
 * Reads minisign public-key and signature files, each given as Base64 of the whole file whose
 * inner lines again carry Base64 payloads, and checks a release against them.
 * verify_signed_release calls ensure_sodium_ready, reads the key and the signature, and compares
 * their key ids. It then checks the file signature over the raw bytes or over their BLAKE2b
 * digest, then the global signature over the file signature plus the trusted comment. Last, it
 * compares the trusted comment's version field with the offered version. Each step returns its own
 * error text, and the first failure stops the check.
 */
#include "infrastructure/updater/minisign_signature.hpp"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "domain/semantic_version.hpp"
#include "infrastructure/platform/sodium_random.hpp"

namespace tarvel {
namespace {

// The two-byte algorithm tag that opens every key and signature line, ahead of the key id.
constexpr std::size_t kAlgorithmBytes = 2;
constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

using Failure = std::unexpected<std::string>;

// A buffer as long as the text is enough, since Base64 decodes to fewer bytes than its text; it is
// then trimmed to the decoded length. With no ignore set, decoding stops at any stray character or
// whitespace, and the end check turns that into a rejection.
std::optional<std::string> decode_base64(std::string_view text) {
    std::string bytes(text.size(), '\0');
    std::size_t length = 0;
    const char* end = nullptr;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(),
                          text.size(), nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size()) {
        return std::nullopt;
    }
    bytes.resize(length);
    return bytes;
}

// The lines of a key or signature file; a final line break and the "\r" of Windows line ends are dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
    // Example: "a\r\nb\n" gives "a" and "b", because the final break empties the text and adds no
    // empty last line. An empty line between two others is kept, so "a\n\nb" gives three lines.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// Copies exactly N bytes from the front of source. Every caller has already checked the decoded
// line's length, so source always holds at least N bytes.
template <std::size_t N>
void copy_bytes(std::array<unsigned char, N>& target, std::string_view source) {
    std::copy_n(source.begin(), N, target.begin());
}

bool signature_holds(const unsigned char* signature, std::string_view message, const MinisignPublicKey& key) {
    return crypto_sign_verify_detached(signature, reinterpret_cast<const unsigned char*>(message.data()),
                                       message.size(), key.key.data()) == 0;
}

// For a prehashed ("ED") signature, the signed message is the unkeyed 64-byte BLAKE2b digest of
// the file. The whole file is hashed here, and the digest is then checked as the message.
bool file_signature_holds(const MinisignSignature& signature, std::string_view file,
                          const MinisignPublicKey& key) {
    if (!signature.prehashed) return signature_holds(signature.file_signature.data(), file, key);
    std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(file.data()),
                       file.size(), nullptr, 0);
    return signature_holds(signature.file_signature.data(),
                           std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()),
                           key);
}

// The value of the first tab-separated field that begins with "version:".
std::optional<std::string_view> signed_version(std::string_view trusted_comment) {
    constexpr std::string_view kField = "version:";
    // Example: "a:1\tversion:1.2.3\tb:x" yields "1.2.3". The first field fails the prefix test,
    // the text past its tab is searched next, and that field matches. "version:" inside a field,
    // rather than at its start, does not count.
    for (;;) {
        const std::size_t tab = trusted_comment.find('\t');
        const std::string_view field = trusted_comment.substr(0, tab);
        if (field.starts_with(kField)) return field.substr(kField.size());
        if (tab == std::string_view::npos) return std::nullopt;
        trusted_comment.remove_prefix(tab + 1);
    }
}

// Versions that both parse are compared as parsed values, so two spellings that
// parse_semantic_version reads as equal match. Otherwise the texts must be identical.
bool same_version(std::string_view left, std::string_view right) {
    const auto a = parse_semantic_version(left);
    const auto b = parse_semantic_version(right);
    if (a && b) return *a == *b;
    return left == right;
}

}  // namespace

std::expected<MinisignPublicKey, std::string> read_minisign_public_key(std::string_view base64) {
    const auto text = decode_base64(base64);
    if (!text) return Failure("la clave pública no está en Base64");
    const auto lines = lines_of(*text);
    // Exactly two lines: the untrusted comment and the key line. A trailing line break adds no
    // third line.
    if (lines.size() != 2 || !lines[0].starts_with(kUntrustedPrefix)) {
        return Failure("la clave pública no es un archivo de clave de minisign");
    }
    const auto key_line = decode_base64(lines[1]);
    // The key line holds the tag, the 8-byte key id and the 32-byte public key, 42 bytes in all.
    // Keys accept only "Ed".
    if (!key_line || key_line->size() != kAlgorithmBytes + kMinisignKeyIdBytes + crypto_sign_PUBLICKEYBYTES ||
        key_line->substr(0, kAlgorithmBytes) != "Ed") {
        return Failure("la clave pública no es una clave Ed25519 de minisign");
    }
    MinisignPublicKey key;
    copy_bytes(key.key_id, std::string_view(*key_line).substr(kAlgorithmBytes));
    copy_bytes(key.key, std::string_view(*key_line).substr(kAlgorithmBytes + kMinisignKeyIdBytes));
    return key;
}

std::expected<MinisignSignature, std::string> read_minisign_signature(std::string_view base64) {
    const auto text = decode_base64(base64);
    if (!text) return Failure("la firma no está en Base64");
    const auto lines = lines_of(*text);
    // Four lines in this order: untrusted comment, signature line, trusted comment, global
    // signature.
    if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) ||
        !lines[2].starts_with(kTrustedPrefix)) {
        return Failure("la firma no es un archivo de firma de minisign");
    }
    const auto signature_line = decode_base64(lines[1]);
    const auto global_line = decode_base64(lines[3]);
    // The signature line must be 2 + 8 + 64 = 74 bytes and the global signature 64 bytes, which
    // copy_bytes later relies on.
    if (!signature_line ||
        signature_line->size() != kAlgorithmBytes + kMinisignKeyIdBytes + crypto_sign_BYTES || !global_line ||
        global_line->size() != crypto_sign_BYTES) {
        return Failure("la firma no es un archivo de firma de minisign");
    }
    const std::string_view algorithm = std::string_view(*signature_line).substr(0, kAlgorithmBytes);
    if (algorithm != "Ed" && algorithm != "ED") return Failure("la firma usa un algoritmo desconocido");

    MinisignSignature signature;
    signature.prehashed = algorithm == "ED";
    copy_bytes(signature.key_id, std::string_view(*signature_line).substr(kAlgorithmBytes));
    copy_bytes(signature.file_signature,
               std::string_view(*signature_line).substr(kAlgorithmBytes + kMinisignKeyIdBytes));
    // The trusted comment is kept as the text after its prefix. The global signature covers that
    // exact text.
    signature.trusted_comment = lines[2].substr(kTrustedPrefix.size());
    copy_bytes(signature.global_signature, *global_line);
    return signature;
}

std::expected<void, std::string> verify_signed_release(const SignedRelease& release,
                                                       std::string_view public_key_base64) {
    ensure_sodium_ready();
    const auto key = read_minisign_public_key(public_key_base64);
    if (!key) return Failure(key.error());
    const auto signature = read_minisign_signature(release.signature_base64);
    if (!signature) return Failure(signature.error());
    // The key ids are compared before any signature work, so a signature made with a different key
    // is reported as such rather than as invalid.
    if (signature->key_id != key->key_id) return Failure("la firma es de otra clave");
    if (!file_signature_holds(*signature, release.file, *key))
        return Failure("la firma del archivo no es válida");

    // The global message is the 64 raw file-signature bytes followed at once by the trusted
    // comment, with no separator. This binds the comment, and so its version, to this file
    // signature.
    std::string global_message(reinterpret_cast<const char*>(signature->file_signature.data()),
                               signature->file_signature.size());
    global_message += signature->trusted_comment;
    if (!signature_holds(signature->global_signature.data(), global_message, *key)) {
        return Failure("la firma del comentario de confianza no es válida");
    }
    // The version is read only after the global signature holds, so it comes from a comment the
    // key holder signed.
    const auto version = signed_version(signature->trusted_comment);
    if (!version) return Failure("la firma no dice para qué versión es");
    if (!same_version(*version, release.version)) {
        return Failure("la firma es para la versión " + std::string(*version) + ", no para la " +
                       std::string(release.version));
    }
    return {};
}

}  // namespace tarvel
