#include "infrastructure/postgres/connection_string.hpp"

#include <gtest/gtest.h>

#include <map>

namespace tarvel {
namespace {

const std::string kBundle(SYSTEM_CA_BUNDLE);

std::optional<std::string> no_environment(const std::string&) { return std::nullopt; }

TEST(ConnectionStringTest, TlsIsVerifiedUnlessEveryHostIsThisMachine) {
    struct Case {
        std::string_view name;
        std::string text;
        std::string sslmode;
        std::optional<std::string> sslrootcert;
    };
    const Case cases[] = {
        {"no mode", "postgres://pos:pw@db.example/pos", "verify-full", kBundle},
        {"prefer", "postgres://pos:pw@db.example/pos?sslmode=prefer", "verify-full", kBundle},
        {"require", "postgres://pos:pw@db.example/pos?sslmode=require&channel_binding=require", "verify-full",
         kBundle},
        {"require on loopback", "host=127.0.0.1 sslmode=require", "verify-full", kBundle},
        {"unknown mode", "host=db.example sslmode=bogus", "verify-full", kBundle},
        {"verify-ca kept", "host=db.example sslmode=verify-ca", "verify-ca", kBundle},
        {"own roots kept", "host=db.example sslmode=verify-full sslrootcert=/etc/pos/raiz.crt", "verify-full",
         "/etc/pos/raiz.crt"},
        {"disable on a remote host", "host=db.example sslmode=disable", "verify-full", kBundle},
        {"allow on a remote host", "host=db.example sslmode=allow", "verify-full", kBundle},
        {"disable on 127.0.0.1", "host=127.0.0.1 sslmode=disable", "disable", std::nullopt},
        {"disable on 127.8.9.10", "postgresql://pos@127.8.9.10:6543/pos?sslmode=disable", "disable",
         std::nullopt},
        {"allow on localhost", "host=localhost sslmode=allow", "allow", std::nullopt},
        {"disable on ::1", "host=::1 sslmode=disable", "disable", std::nullopt},
        {"disable on a socket folder", "host=/var/run/postgresql sslmode=disable", "disable", std::nullopt},
        {"disable on the default socket", "dbname=pos sslmode=disable", "disable", std::nullopt},
        {"one remote host among local ones", "host=localhost,db.example sslmode=disable", "verify-full",
         kBundle},
        {"local name, remote address", "host=localhost hostaddr=10.1.2.3 sslmode=disable", "verify-full",
         kBundle},
        {"remote name, local address", "host=db.example hostaddr=127.0.0.1 sslmode=disable", "verify-full",
         kBundle},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto parsed = parse_connection_string(c.text);
        ASSERT_TRUE(parsed);
        const ConnectionOptions secured = with_verified_tls(*parsed, no_environment);
        EXPECT_EQ(secured.at("sslmode"), c.sslmode);
        EXPECT_EQ(secured.contains("sslrootcert") ? std::optional(secured.at("sslrootcert")) : std::nullopt,
                  c.sslrootcert);
        // Nothing else changes.
        ConnectionOptions rest = secured;
        parsed->erase("sslmode");
        parsed->erase("sslrootcert");
        rest.erase("sslmode");
        rest.erase("sslrootcert");
        EXPECT_EQ(rest, *parsed);
    }
}

TEST(ConnectionStringTest, TheWrittenSettingsReadBackAsTheSameOptions) {
    const auto parsed = parse_connection_string(
        "postgresql://pos:a%27b%5Cc%20d@db.example:6543/tienda?application_name=caja%201");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->at("password"), "a'b\\c d");
    EXPECT_EQ(parse_connection_string(to_connection_string(*parsed)), parsed);

    const auto settings = cloud_connection_settings("postgresql://pos:pw@db.example/tienda");
    ASSERT_TRUE(settings);
    EXPECT_EQ(*settings,
              "connect_timeout='10' dbname='tienda' host='db.example' keepalives='1' keepalives_count='3' "
              "keepalives_idle='30' keepalives_interval='10' options='-c statement_timeout=30000' password='pw' "
              "sslmode='verify-full' sslrootcert='" +
                  kBundle + "' user='pos'");
}

// libpq takes what the string leaves out from its environment and from a service file; a plain-text
// start-up must not reach another machine that way.
TEST(ConnectionStringTest, TlsMayBeOffOnlyWhenTheHostsLibpqWillReallyUseAreThisMachine) {
    struct Case {
        std::string_view name;
        std::string text;
        std::map<std::string, std::string> environment;
        std::string sslmode;
    };
    const Case cases[] = {
        {"no host, PGHOST remote", "dbname=pos sslmode=disable", {{"PGHOST", "db.example"}}, "verify-full"},
        {"no host, PGHOST local", "dbname=pos sslmode=disable", {{"PGHOST", "127.0.0.1"}}, "disable"},
        {"no host, PGHOST a socket folder", "dbname=pos sslmode=allow", {{"PGHOST", "/run/postgresql"}}, "allow"},
        {"no address, PGHOSTADDR remote", "host=localhost sslmode=disable", {{"PGHOSTADDR", "10.1.2.3"}},
         "verify-full"},
        {"the string's own host wins over PGHOST", "host=127.0.0.1 hostaddr=127.0.0.1 sslmode=disable",
         {{"PGHOST", "db.example"}, {"PGHOSTADDR", "10.1.2.3"}}, "disable"},
        {"a service named in the string", "service=tienda sslmode=disable", {}, "verify-full"},
        {"a service named by PGSERVICE", "host=localhost sslmode=disable", {{"PGSERVICE", "tienda"}},
         "verify-full"},
        {"a service, with host and address both given", "service=tienda host=::1 hostaddr=::1 sslmode=disable",
         {{"PGSERVICE", "tienda"}}, "disable"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = parse_connection_string(c.text);
        ASSERT_TRUE(parsed);
        const auto environment = [&](const std::string& name) -> std::optional<std::string> {
            const auto found = c.environment.find(name);
            return found == c.environment.end() ? std::nullopt : std::optional(found->second);
        };
        EXPECT_EQ(with_verified_tls(*parsed, environment).at("sslmode"), c.sslmode);
    }
}

TEST(ConnectionStringTest, EveryCloudConnectionOpensWithItsLimits) {
    struct Case {
        std::string_view name;
        std::string text;
        std::string connect_timeout;
        std::string options;
    };
    const Case cases[] = {
        {"none given", "host=db.example", "10", "-c statement_timeout=30000"},
        {"a longer connect limit is cut", "host=db.example connect_timeout=300", "10", "-c statement_timeout=30000"},
        {"no connect limit at all is cut", "host=db.example connect_timeout=0", "10", "-c statement_timeout=30000"},
        {"a shorter connect limit is kept", "host=db.example connect_timeout=4", "4", "-c statement_timeout=30000"},
        {"the string's own server options stay", "host=db.example options='-c search_path=pos'", "10",
         "-c search_path=pos -c statement_timeout=30000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = parse_connection_string(c.text);
        ASSERT_TRUE(parsed);
        const ConnectionOptions limited = with_limits(*parsed, CLOUD_CONNECTION_LIMITS);
        EXPECT_EQ(limited.at("connect_timeout"), c.connect_timeout);
        EXPECT_EQ(limited.at("options"), c.options);
        EXPECT_EQ(limited.at("keepalives"), "1");
    }
}

TEST(ConnectionStringTest, AStringThatDoesNotParseIsRefusedWithoutQuotingIt) {
    for (const std::string text :
         {"postgres://pos:secreto@[db.example/pos", "host=db password=secreto dbname",
          "postgres://pos:secreto@db.example/pos?clave=1"}) {
        SCOPED_TRACE(text);
        const auto parsed = parse_connection_string(text);
        ASSERT_FALSE(parsed);
        EXPECT_EQ(parsed.error().kind(), AppError::Kind::Internal);
        EXPECT_EQ(parsed.error().debug_string().find("secreto"), std::string::npos);
        EXPECT_FALSE(cloud_connection_settings(text));
    }
}

}  // namespace
}  // namespace tarvel
