// The update path end to end on a fake server: the manifest, the installer's bytes and its minisign
// signature all come from the input. The readers answer a value or a fault; a download is kept exactly
// when its signature holds for the offered version; and a refused update never leaves bytes held, never
// touches the program file and never restarts.
//
// Input: the manifest body, a NUL, the installer's bytes, and optionally a NUL and signing orders. Where
// the manifest says "@firma@", the target signs the installer's bytes with its own fixed key (a fuzzer
// could never forge one), so that the accepting paths are reached too: the first byte of the orders picks
// the signature's kind ("D": over the digest, anything else: over the bytes) and the rest is its trusted
// comment; without orders the comment names the manifest's version.

#include <sodium.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>

#include "application/ports/http_client.hpp"
#include "application/ports/restarter.hpp"
#include "fuzz_check.hpp"
#include "infrastructure/http/web_address.hpp"
#include "infrastructure/updater/minisign_signature.hpp"
#include "infrastructure/updater/release_manifest.hpp"
#include "infrastructure/updater/release_updater.hpp"

namespace tarvel {
namespace {

constexpr std::string_view kEndpoint = "https://actualizaciones.tarvel.test/latest.json";
constexpr std::string_view kPlaceholder = "@firma@";
constexpr std::string_view kRunningProgram = "programa en uso";
constexpr std::array<unsigned char, kMinisignKeyIdBytes> kKeyId = {1, 2, 3, 4, 5, 6, 7, 8};

struct SigningKey {
    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> public_key{};
    std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret_key{};
    std::string public_key_file_base64;
};

std::string base64(std::string_view bytes) {
    std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    text.resize(text.size() - 1);  // the terminating NUL
    return text;
}

std::string_view as_text(const auto& bytes) {
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

const SigningKey& signing_key() {
    static const SigningKey key = [] {
        FUZZ_CHECK(sodium_init() >= 0);
        SigningKey made;
        std::array<unsigned char, crypto_sign_SEEDBYTES> seed{};
        seed.fill(42);
        crypto_sign_seed_keypair(made.public_key.data(), made.secret_key.data(), seed.data());
        const std::string key_line =
            "Ed" + std::string(as_text(kKeyId)) + std::string(as_text(made.public_key));
        made.public_key_file_base64 =
            base64("untrusted comment: clave de prueba\n" + base64(key_line) + "\n");
        return made;
    }();
    return key;
}

std::string sign(std::string_view message) {
    std::array<unsigned char, crypto_sign_BYTES> signature{};
    crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                         message.size(), signing_key().secret_key.data());
    return std::string(as_text(signature));
}

// The Base64 of a minisign signature file over `file`, as a release server would publish it.
std::string signature_file(std::string_view file, bool prehashed, std::string_view trusted_comment) {
    std::string file_signature;
    if (prehashed) {
        std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
        crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(file.data()),
                           file.size(), nullptr, 0);
        file_signature = sign(as_text(digest));
    } else {
        file_signature = sign(file);
    }
    const std::string line = (prehashed ? "ED" : "Ed") + std::string(as_text(kKeyId)) + file_signature;
    const std::string global = sign(file_signature + std::string(trusted_comment));
    return base64("untrusted comment: firma\n" + base64(line) +
                  "\ntrusted comment: " + std::string(trusted_comment) + "\n" + base64(global) + "\n");
}

class FakeServer final : public HttpClient {
  public:
    FakeServer(std::string manifest, std::string installer)
        : manifest_(std::move(manifest)), installer_(std::move(installer)) {}

    std::expected<HttpResponse, HttpFailure> send(const HttpRequest& request) override {
        FUZZ_CHECK(is_https_address(request.url));
        if (request.url == kEndpoint) return HttpResponse{manifest_.empty() ? 204 : 200, manifest_};
        return HttpResponse{200, installer_};
    }

  private:
    std::string manifest_;
    std::string installer_;
};

class CountingRestarter final : public Restarter {
  public:
    void restart() override { ++restarts; }
    int restarts = 0;
};

const std::filesystem::path& program_file() {
    // Never destroyed, so that the clean-up at exit can still name it.
    static const auto* path = [] {
        const auto folder =
            std::filesystem::temp_directory_path() / ("tarvel-release-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        std::atexit([] { std::filesystem::remove_all(program_file().parent_path()); });
        return new std::filesystem::path(folder / "tarvel");
    }();
    return *path;
}

void write_program(std::string_view bytes) {
    std::ofstream file(program_file(), std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_program() {
    std::ifstream file(program_file(), std::ios::binary);
    return std::string{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

struct Input {
    std::string manifest;
    std::string installer;
};

Input read_input(std::string_view bytes) {
    const std::size_t first = bytes.find('\0');
    Input input{std::string(bytes.substr(0, first)), {}};
    if (first == std::string_view::npos) return input;
    std::string_view rest = bytes.substr(first + 1);
    const std::size_t second = rest.find('\0');
    input.installer = std::string(rest.substr(0, second));
    const auto placeholder = input.manifest.find(kPlaceholder);
    if (placeholder == std::string::npos) return input;

    bool prehashed = false;
    std::string comment;
    if (second != std::string_view::npos) {
        const std::string_view orders = rest.substr(second + 1);
        prehashed = orders.starts_with('D');
        comment = orders.empty() ? "" : std::string(orders.substr(1));
    } else {
        const auto manifest = decode_release_manifest(input.manifest);
        comment =
            "timestamp:1700000000\tversion:" + (manifest ? manifest->version.text() : std::string("1.0.0"));
    }
    // A trusted comment is one line of the signature file.
    if (comment.find('\n') != std::string::npos) return input;
    input.manifest.replace(placeholder, kPlaceholder.size(),
                           signature_file(input.installer, prehashed, comment));
    return input;
}

void check_readers(std::string_view bytes) {
    if (const auto manifest = decode_release_manifest(bytes)) {
        FUZZ_CHECK(manifest->platforms.has_value() != manifest->installer.has_value());
    } else {
        FUZZ_CHECK(!manifest.error().empty());
    }
    const auto key = read_minisign_public_key(bytes);
    FUZZ_CHECK(key || !key.error().empty());
    const auto signature = read_minisign_signature(bytes);
    FUZZ_CHECK(signature || !signature.error().empty());
    if (signature) FUZZ_CHECK(signature->trusted_comment.find('\n') == std::string::npos);
}

void check_update(const Input& input) {
    write_program(kRunningProgram);
    ReleaseUpdaterSettings settings;
    settings.endpoint = std::string(kEndpoint);
    settings.public_key = signing_key().public_key_file_base64;
    settings.current_version = "1.0.0";
    settings.platform_keys = release_platform_keys(Packaging::AppImage);
    settings.install_target = program_file();
    auto restarter = std::make_shared<CountingRestarter>();
    ReleaseUpdater updater(settings, std::make_shared<FakeServer>(input.manifest, input.installer),
                           restarter);

    const auto offered = updater.check_update();
    bool expect_download = false;
    if (offered && *offered) {
        const auto manifest = decode_release_manifest(input.manifest);
        FUZZ_CHECK(manifest && manifest->version.text() == (*offered)->version);
        const auto installer = installer_for(*manifest, settings.platform_keys);
        FUZZ_CHECK(installer.has_value());
        expect_download = is_https_address(installer->url) &&
                          verify_signed_release({input.installer, installer->signature, (*offered)->version},
                                                settings.public_key)
                              .has_value();
    }
    const auto downloaded = updater.download_update();
    FUZZ_CHECK(downloaded.has_value() == expect_download);

    const auto installed = updater.install_update();
    const bool expect_install = expect_download && input.installer.starts_with(
                                                       "\x7f"
                                                       "ELF");
    FUZZ_CHECK(installed.has_value() == expect_install);
    FUZZ_CHECK(restarter->restarts == (expect_install ? 1 : 0));
    FUZZ_CHECK(read_program() == (expect_install ? input.installer : std::string(kRunningProgram)));
    // Whatever happened, nothing is held any more: a second install has nothing to put in place.
    FUZZ_CHECK(!updater.install_update());
    FUZZ_CHECK(restarter->restarts == (expect_install ? 1 : 0));
}

}  // namespace
}  // namespace tarvel

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    tarvel::check_readers(bytes);
    tarvel::check_update(tarvel::read_input(bytes));
    return 0;
}
