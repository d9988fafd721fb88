#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "application/ports/browser_launcher.hpp"
#include "application/ports/google_sign_in.hpp"
#include "application/ports/http_client.hpp"
#include "application/ports/token_generator.hpp"

namespace tarvel {

// The OAuth client of this program at Google; present only when both halves are configured.
struct GoogleCredentials {
    std::string client_id;
    std::string client_secret;
};

// Google's published addresses: the authorization and token endpoints of OAuth 2.0 and the OpenID
// Connect userinfo endpoint.
struct GoogleEndpoints {
    std::string authorization;
    std::string token;
    std::string userinfo;
};

inline const GoogleEndpoints GOOGLE_ENDPOINTS{
    .authorization = "https://accounts.google.com/o/oauth2/v2/auth",
    .token = "https://oauth2.googleapis.com/token",
    .userinfo = "https://openidconnect.googleapis.com/v1/userinfo",
};

// How long each part of a sign-in may take.
struct GoogleWaits {
    std::chrono::milliseconds browser{180'000};  // for the browser to come back
    std::chrono::milliseconds poll{100};         // between looks for a connection
    std::chrono::milliseconds read{5'000};       // for one connection's request
    std::chrono::milliseconds request{20'000};   // for each request to Google, whole
};

inline constexpr GoogleWaits GOOGLE_WAITS{};

// The answer when the browser could not be started or the desktop said it cannot show the address: the
// sign-in stops waiting at once.
inline constexpr std::string_view BROWSER_NOT_OPENED =
    "No se pudo abrir el navegador para entrar con Google. Revisa que este equipo tenga un navegador "
    "predeterminado e inténtalo de nuevo.";

// Google sign-in through the system's browser: an authorization-code request protected by PKCE (S256)
// and a state, a listener on 127.0.0.1 for the browser's return, then the code exchanged for an access
// token and the profile read with it. Nothing outlives a call; the client secret, the code and the token
// are never logged nor put in an error.
class GoogleOAuthClient : public GoogleSignIn {
  public:
    GoogleOAuthClient(std::optional<GoogleCredentials> credentials, std::shared_ptr<TokenGenerator> tokens,
                      std::shared_ptr<BrowserLauncher> browser, std::shared_ptr<HttpClient> http,
                      GoogleEndpoints endpoints = GOOGLE_ENDPOINTS, GoogleWaits waits = GOOGLE_WAITS);

    Result<UserInfo> authorize() override;

  private:
    Result<std::string> exchange_code(const std::string& code, const std::string& redirect_address,
                                      const std::string& code_verifier);
    Result<UserInfo> read_profile(const std::string& access_token);

    const std::optional<GoogleCredentials> credentials_;
    const std::shared_ptr<TokenGenerator> tokens_;
    const std::shared_ptr<BrowserLauncher> browser_;
    const std::shared_ptr<HttpClient> http_;
    const GoogleEndpoints endpoints_;
    const GoogleWaits waits_;
};

}  // namespace tarvel
