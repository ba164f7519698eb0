// The page's Content-Security-Policy in the real program's web view: script added to
// the document does not run and eval is refused, while the page's own inline script
// and style, the panels and the themed manual and history work as before.
#include <gtest/gtest.h>

#include "desktop_session.hpp"
#include "ready_or_skip.hpp"

namespace velantrix_tavori_test {
namespace {

using Json = nlohmann::json;

// Runs in the page after the text it is appended to, which supplies the `wait` helper. It records
// the directive of each policy violation, checks the shell's inline script and style first, then
// injects a script element and an onerror attribute, waits 200 ms to see whether either ran, and
// tries eval. It then opens each menu panel and each About sub-panel, pressing Escape after each;
// the About loop presses it twice, closing the sub-panel and then About, with 300 ms pauses
// between. It reports one object of findings, or an object holding only the error if a step
// throws.
constexpr const char* kInjectThenUseEveryPanel = R"(
const done = arguments[arguments.length - 1];
const byId = (id) => document.getElementById(id);
const violations = [];
document.addEventListener('securitypolicyviolation', (event) =>
  violations.push(event.effectiveDirective));
const escape = () =>
  window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
const openFromMenu = async (panel) => {
  byId('ta-menu-button').click();
  (await wait(() => document.querySelector(`#ta-menu [data-panel="${panel}"]`))).click();
  return wait(() => byId(`ta-${panel}`));
};
// Waits for the frame of a panel to hold its theme style and reports whether the
// style took effect: the frame's accent is the page's.
const themed = async (panel, styleId) => {
  const accent = getComputedStyle(document.documentElement).getPropertyValue('--accent').trim();
  return wait(() => {
    const doc = document.querySelector(`#${panel} iframe`)?.contentDocument;
    if (!doc?.getElementById(styleId)) return false;
    return getComputedStyle(doc.documentElement).getPropertyValue('--accent').trim() === accent;
  });
};
(async () => {
  await wait(() => byId('ta-shell') && !byId('ta-splash'));
  const seen = {};
  // The shell's own inline script (the context menu) and style (no selection) apply.
  const menu = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
  byId('app').dispatchEvent(menu);
  seen.shellScript = menu.defaultPrevented;
  seen.shellStyle = getComputedStyle(byId('ta-topbar')).webkitUserSelect === 'none';

  const injected = document.createElement('script');
  injected.textContent = 'window.__injected = true;';
  document.head.appendChild(injected);
  const handler = document.createElement('img');
  handler.setAttribute('onerror', 'window.__injected = true;');
  handler.src = 'data:,';
  document.body.appendChild(handler);
  await new Promise((resolve) => setTimeout(resolve, 200));
  seen.injectedRan = window.__injected === true;
  try {
    eval('1 + 1');
    seen.eval = 'ran';
  } catch (error) {
    seen.eval = error.name;
  }

  const opened = [];
  // The news panel is left out: its probe would ask for the maker's server, off this
  // machine; the browser tests show it in a frame under the same policy.
  for (const panel of ['about', 'manual', 'feedback', 'config']) {
    await openFromMenu(panel);
    if (panel === 'manual') seen.manualThemed = await themed('ta-manual', 'vt-manual-theme');
    opened.push(panel);
    escape();
    await wait(() => !byId(`ta-${panel}`) || !byId(`ta-${panel}`).isConnected ||
      getComputedStyle(byId(`ta-${panel}`)).visibility === 'hidden' ||
      !document.querySelector(`#ta-${panel}[role="dialog"]`));
    await new Promise((resolve) => setTimeout(resolve, 300));
  }
  for (const [panel, button] of [['credits', 'Credits'], ['eula', 'EULA'], ['history', null]]) {
    await openFromMenu('about');
    const about = byId('ta-about');
    const link = button === null ? byId('ta-about-version')
      : [...about.querySelectorAll('button')].find((b) => b.textContent.trim() === button);
    link.click();
    await wait(() => byId(`ta-${panel}`));
    if (panel === 'history') seen.historyThemed = await themed('ta-history', 'vt-history-theme');
    opened.push(panel);
    escape();
    await new Promise((resolve) => setTimeout(resolve, 300));
    escape();
    await new Promise((resolve) => setTimeout(resolve, 300));
  }
  seen.opened = opened;
  seen.violations = violations;
  done(seen);
})().catch((error) => done({ error: String(error) }));
)";

// Both the desktop session and the WebDriver connection skip the test when the environment cannot
// provide them.
TEST(ContentPolicyWindow, InjectedScriptAndEvalAreRefusedWhileEveryPanelWorks) {
    DesktopSession session;
    REQUIRE_READY_OR_SKIP(session);
    WebDriver driver(session, {});
    REQUIRE_READY_OR_SKIP(driver);
    // The whole result is compared at once, so an error result, a panel that fails to open or a
    // missing theme fails the test.
    const Json seen = driver.execute_async(kPageWait + kInjectThenUseEveryPanel);
    // The violations must be exactly these three in this order: the appended script element, the
    // onerror attribute, then eval; any further refused resource raised by a panel adds an entry
    // and fails the test.
    EXPECT_EQ(seen, (Json{{"shellScript", true},
                          {"shellStyle", true},
                          {"injectedRan", false},
                          {"eval", "EvalError"},
                          {"manualThemed", true},
                          {"historyThemed", true},
                          {"opened", {"about", "manual", "feedback", "config", "credits",
                                      "eula", "history"}},
                          {"violations", {"script-src-elem", "script-src-attr", "script-src"}}}));
}

}  // namespace
}  // namespace velantrix_tavori_test
