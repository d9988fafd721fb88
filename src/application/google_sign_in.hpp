#pragma once

#include "application/business_registration.hpp"
#include "application/registration_state.hpp"

namespace tarvel {

// The Google sign-in's profile, refused unless Google verified its e-mail.
Result<UserInfo> verified_google_profile(GoogleSignIn& google);

// Signs in the user linked to the Google account the person picks.
Result<User> sign_in_with_google(RegistrationState& state, RememberSession remember);

// Registers a new business in the cloud database with its first administrator, the Google account the
// person picks, and signs that administrator in, which binds this still unbound terminal to the business.
// Everything that can be refused without Google is refused before the browser opens.
Result<User> register_with_google(RegistrationState& state, const BusinessForm& form,
                                  RememberSession remember);

}  // namespace tarvel
