#pragma once

#include <gtest/gtest.h>

#include <mutex>

#include "application/ports/google_sign_in.hpp"

namespace tarvel {

// A Google sign-in that answers one scripted profile or error and counts the calls. One built with
// `Calls::Forbidden` fails the test when it is asked at all: the browser must not have opened.
class FakeGoogleSignIn : public GoogleSignIn {
  public:
    enum class Calls { Allowed, Forbidden };

    explicit FakeGoogleSignIn(Result<UserInfo> answer, Calls calls = Calls::Allowed)
        : answer_(std::move(answer)), calls_allowed_(calls == Calls::Allowed) {}

    Result<UserInfo> authorize() override {
        std::lock_guard lock(mutex_);
        ++calls_;
        if (!calls_allowed_) ADD_FAILURE() << "the Google sign-in was started";
        return answer_;
    }

    int calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

  private:
    mutable std::mutex mutex_;
    Result<UserInfo> answer_;
    bool calls_allowed_;
    int calls_ = 0;
};

}  // namespace tarvel
