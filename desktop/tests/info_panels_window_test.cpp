// The information panels' frames in the real program's web view: the user manual,
// served from the asset table, is read as UTF-8, is reachable from the page as a
// document of its own origin, takes the page's colours and follows a mode change
// without reloading.
#include <gtest/gtest.h>

#include "desktop_session.hpp"
#include "ready_or_skip.hpp"

namespace velantrix_tavori_test {
namespace {

using Json = nlohmann::json;

// Opens the manual from the menu once the shell is up, waits for its theme style,
// marks the frame's window, switches the mode and waits for the style to follow.
constexpr const char* kManualFollowsTheMode = R"(
const done = arguments[arguments.length - 1];
const frameStyle = () =>
  document.querySelector('#ta-manual iframe')?.contentDocument?.getElementById('vt-manual-theme');
(async () => {
  await wait(() => document.getElementById('ta-shell') && !document.getElementById('ta-splash'));
  document.getElementById('ta-menu-button').click();
  (await wait(() => document.querySelector('#ta-menu [data-panel="manual"]'))).click();
  const before = (await wait(frameStyle)).textContent;
  const frame = document.querySelector('#ta-manual iframe');
  frame.contentWindow.__kept = true;
  const pageBg = () => getComputedStyle(document.documentElement).getPropertyValue('--bg').trim();
  const darkBg = pageBg();
  document.getElementById('ta-mode-button').click();
  const after = await wait(() => {
    const text = frameStyle()?.textContent;
    return text !== before && text;
  });
  done({
    charset: frame.contentDocument.characterSet,
    darkInStyle: before.includes(`--bg:${darkBg};`),
    lightInStyle: after.includes(`--bg:${pageBg()};`),
    kept: frame.contentWindow.__kept === true,
  });
})().catch((error) => done({ error: String(error) }));
)";

TEST(InfoPanelsWindow, TheManualTakesThePageColoursAndFollowsTheModeWithoutReloading) {
    DesktopSession session;
    REQUIRE_READY_OR_SKIP(session);
    WebDriver driver(session, {});
    REQUIRE_READY_OR_SKIP(driver);
    const Json seen = driver.execute_async(kPageWait + kManualFollowsTheMode);
    EXPECT_EQ(seen, (Json{{"charset", "UTF-8"},
                          {"darkInStyle", true},
                          {"lightInStyle", true},
                          {"kept", true}}));
}

}  // namespace
}  // namespace velantrix_tavori_test
