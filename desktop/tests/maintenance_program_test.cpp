// The real program under Xvfb, driven through its page: the update check asks the
// loopback HTTPS server that --test-update-host names (its certificate trusted
// through SSL_CERT_FILE), and the machine serial has its 28 characters.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <thread>

#include "desktop_session.hpp"
#include "ready_or_skip.hpp"
#include "tavori_testing/loopback_server.hpp"
#include "tavori_testing/test_ca.hpp"

namespace velantrix_tavori_test {
namespace {

using Json = nlohmann::json;
using tavori_testing::LoopbackServer;

class MaintenanceProgramTest : public ::testing::Test {
  protected:
    void SetUp() override {
        REQUIRE_READY_OR_SKIP(session_);
        session_.add_environment("SSL_CERT_FILE=" + ca_.pem_path());
        // Neither server may take a well-known port.
        const Json settings = {
            {"udp", {{"port", free_loopback_port(SOCK_DGRAM)}, {"enabled", false}}}};
        write_file(session_.settings_file(), settings.dump());

        tavori_testing::ServerOptions options;
        options.tls = tavori_testing::TlsOptions{ca_.leaf_for_ip("127.0.0.1"), 0};
        server_ = std::make_unique<LoopbackServer>(
            LoopbackServer::answer(tavori_testing::http_answer(
                200, "OK", "36.0101\nhttps://127.0.0.1/Tavori_36.dmg\n0a1b2c\n")),
            std::move(options));
        driver_ = std::make_unique<WebDriver>(
            session_, std::vector<std::string>{"--test-update-host=127.0.0.1:" +
                                               std::to_string(server_->port())});
        REQUIRE_READY_OR_SKIP(*driver_);
    }

    // The answer's JSON text as the page received it, or {"err": text}.
    Json invoke(const std::string& command) {
        return driver_->execute_async(
            "const done = arguments[arguments.length - 1];"
            "window.__TAVORI_IPC__.invoke(arguments[0], {})"
            "  .then((v) => done({ok: JSON.stringify(v)}), (e) => done({err: e}));",
            Json::array({command}));
    }

    tavori_testing::TestCa ca_;
    DesktopSession session_;
    std::unique_ptr<LoopbackServer> server_;
    std::unique_ptr<WebDriver> driver_;
};

TEST_F(MaintenanceProgramTest, CheckUpdateAnswersTheStatusOfTheTestHostsVersionFile) {
    // The page runs its own check at start-up, and a check asked for while one runs
    // is refused: ask again until the page's check is over.
    const Json running = {{"err", "an update check is already running"}};
    Json answer = invoke("check_update");
    for (int tries = 0; answer == running && tries < 100; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        answer = invoke("check_update");
    }
    EXPECT_EQ(answer,
              (Json{{"ok", R"({"available":true,"current":"35.0924","latest":"36.0101",)"
                           R"("url":"https://127.0.0.1/Tavori_36.dmg","sha256":"0a1b2c"})"}}));
    const auto requests = server_->requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_THAT(requests.back(),
                ::testing::StartsWith("GET /updates/tavori/macos_version.txt HTTP/1.1\r\n"));
}

TEST_F(MaintenanceProgramTest, MachineSerialAnswersTwentyEightCharacters) {
    const auto answer = invoke("machine_serial");
    ASSERT_TRUE(answer.contains("ok")) << answer.dump();
    const auto serial = Json::parse(answer["ok"].get<std::string>()).get<std::string>();
    EXPECT_EQ(serial.size(), 28u);
    EXPECT_THAT(serial, ::testing::StartsWith("TAVR"));
}

}  // namespace
}  // namespace velantrix_tavori_test
