// The built desktop program left running as a user would: under a display
// with a window manager, on a small generated library (spoken tracks, a
// cover, a subtitle file, a short video, a work in two formats, images and
// a ZIP), driven through its own page: the folder picker adds the library,
// the scan and its jobs settle, a work opens and a track plays (its player
// draws its icons; the track with a subtitle file shows the file's lines
// after the scan with no button pressed, labelled as the file's, and "Make
// subtitles" says the other track waits for the speech pack), the
// two-format work names each copy's folder and plays one format in order; then the program stays idle long
// enough for several of every background service's idle waits. It must
// still run, have printed no memory or undefined-behaviour report, close
// cleanly, and a second start on the same data folder must show the same
// works.
//
// A second case starts the program where it sees no home-network address
// and reads the panels a user must read: the LAN panel's reason, the gear
// pop-over and the theater view, by their colours and by the screen's
// pixels.
//
// CORVALE_SOAK_IDLE_SECONDS shortens or lengthens the idle stretch
// (default 300).
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "delete_request.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Quotes `s` for the shell.
std::string quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs a shell command line; true when it exited 0.
bool sh(const std::string& line) {
  int status = std::system((line + " >/dev/null 2>&1").c_str());
  return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The output of a shell command line, trailing newline cut.
std::string capture(const std::string& line) {
  std::string out;
  if (FILE* p = ::popen((line + " 2>/dev/null").c_str(), "r")) {
    char buf[512];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// The `"works":[...]` member of a script's answer (titles hold no bracket).
std::string works_of(const std::string& answer) {
  size_t begin = answer.find("\"works\":[");
  if (begin == std::string::npos) return "";
  size_t end = answer.find(']', begin);
  return end == std::string::npos ? "" : answer.substr(begin, end + 1 - begin);
}

// What the sanitizers, glibc's heap checks and the C++ runtime print when
// the program goes wrong.
const char* const kFailureMarks[] = {
    "ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:", "SUMMARY: UndefinedBehavior",
    "double free",             "corrupted",            "malloc():",      "free():",
    "terminate called",        "Assertion `",          "Segmentation fault",
};

std::optional<std::string> failure_in(const std::string& log) {
  for (const char* mark : kFailureMarks) {
    size_t at = log.find(mark);
    if (at != std::string::npos) return log.substr(at > 200 ? at - 200 : 0, 1200);
  }
  return std::nullopt;
}

// The page's part: helpers every script shares.
constexpr const char* kScriptHelpers = R"JS(
const shell = window.__CORVALE_SHELL__;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const cardTitles = () =>
  [...document.querySelectorAll('.work-card .card-title')].map((e) => e.textContent.trim()).sort();
const until = async (what, test, limitMs) => {
  const end = Date.now() + limitMs;
  for (;;) {
    const value = await test();
    if (value) return value;
    if (Date.now() > end) throw new Error('timed out waiting for ' + what + ' (cards: ' + JSON.stringify(cardTitles()) + ')');
    await sleep(250);
  }
};
// Escape in the viewer, as a user presses it.
const closeViewer = async () => {
  const dialog = document.querySelector('.viewer-overlay [role="dialog"]');
  dialog?.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
  await until('the viewer to close', () => !document.querySelector('.viewer-overlay'), 30000);
};
// The library has settled once no scan runs, nothing is pending and the
// grid has kept the same cards for five seconds.
const settle = async (expected) => {
  let last = '';
  let since = Date.now();
  let snap = null;
  await until('the library to settle', async () => {
    snap = await shell.invoke('scan_snapshot', {});
    const now = JSON.stringify(cardTitles());
    const busy = snap.status === 'running' || snap.pending > 0 || (snap.queued_roots ?? []).length > 0;
    if (now !== last || busy || cardTitles().length < expected) {
      last = now;
      since = Date.now();
    }
    return Date.now() - since > 5000;
  }, 300000).catch((e) => {
    // Says what the scan reported last, beside the cards.
    throw new Error(e.message + ' (last scan snapshot: ' + JSON.stringify(snap) + ')');
  });
  return cardTitles();
};
)JS";

// The first start: add the library through the folder picker (the test
// answers the dialog), let it settle, open a work and play a track.
constexpr const char* kFirstScript = R"JS(
await until('the empty library', () => document.querySelector('.empty-actions .is-primary'), 120000);
document.querySelector('.empty-actions .is-primary').click();
await until('the first works', () => document.querySelectorAll('.work-card').length > 0, 300000);
const works = await settle(EXPECTED_WORKS);
const card = [...document.querySelectorAll('.work-card')].find((c) => c.textContent.includes('Rainy Night'));
if (!card) throw new Error('no Rainy Night card in ' + JSON.stringify(works));
card.querySelector('.card-open').click();
const audio = await until('the player', () => document.querySelector('.viewer-player audio'), 60000);
await until('the track list', () => document.querySelectorAll('.viewer-tracks li button').length > 0, 60000);
document.querySelectorAll('.viewer-tracks li button')[0].click();
await until('a source', () => audio.currentSrc, 60000);
audio.muted = true;
// The player may still be loading the source it was given: a play() that
// a new load interrupts is asked again, as a user clicks play again.
for (let attempt = 0; ; ++attempt) {
  try {
    await audio.play();
    break;
  } catch (e) {
    if (attempt >= 5 || e.name !== 'AbortError') throw e;
    await sleep(500);
  }
}
await until('three seconds of playing', () => audio.currentTime >= 3 || audio.ended, 60000);
const played = audio.currentTime;
audio.pause();
// The player's controls draw their own icons: no control is an empty box.
const icons = [...document.querySelectorAll('.viewer-player button svg')].map((svg) => {
  const box = svg.getBoundingClientRect();
  return box.width >= 8 && box.height >= 8;
});
const iconsDrawn = icons.length >= 3 && icons.every(Boolean);

// The first track has a subtitle file beside it and no speech model is
// installed: after the scan its lines show without any button pressed,
// labelled as coming from the file, never as AI subtitles; "Make subtitles"
// says what the other track waits for.
const playerText = () => document.querySelector('.viewer-player')?.innerText ?? '';
// Back inside the file's first line, which the caption shows while it plays.
audio.currentTime = 0.5;
const linesShown = !!(await until('the subtitle file\'s lines on the page', () => /Good evening\./.test(playerText()), 120000)
  .catch(() => false));
const fileLabelled = /Subtitle file/.test(playerText()) && !/AI subtitles/.test(playerText());
const make = await until('the make button', () => document.querySelector('.work-subtitles-make'), 30000);
make.click();
const waitShown = !!(await until('the wait reason',
  () => /Waiting for the speech-recognition pack/.test(document.querySelector('.work-subtitles')?.innerText ?? ''), 60000)
  .catch(() => false));
const trackIds = await shell.invoke('list_track_ids', { workId: Number(card.dataset.workId) });
const linesRead = !!(await until('the subtitle file\'s lines', async () => {
  const page = await shell.invoke('list_transcript', { mediaId: trackIds[0], cursor: null, query: null, limit: 64, targets: ['en'] });
  return JSON.stringify(page).includes('Good evening.');
}, 120000).catch(() => false));
await closeViewer();

// The work kept in mp3/ and wav/: the list names each copy's folder, and
// the in-order list of a playing wav track holds the wav copies only.
const multi = [...document.querySelectorAll('.work-card')].find((c) => c.textContent.includes('Two Formats'));
if (!multi) throw new Error('no Two Formats card in ' + JSON.stringify(works));
multi.querySelector('.card-open').click();
await until('its track list', () => document.querySelectorAll('.viewer-tracks li').length > 0, 60000);
// Every row names its copy's folder, so no two rows read the same.
const rowTexts = [...document.querySelectorAll('.viewer-tracks li')].map((e) => e.textContent);
const variants = [...document.querySelectorAll('.viewer-tracks .track-variant')].map((e) => e.textContent);
const rowsToldApart =
  rowTexts.length >= 2 && variants.length === rowTexts.length && variants.every((v) => v !== '') &&
  new Set(rowTexts).size === rowTexts.length;
// Every copy counts as a track, the same number on the card, in the
// viewer's header and in its list.
const countsAgree =
  rowTexts.length === 4 && /(^|\D)4 tracks\b/.test(multi.querySelector('.card-tracks')?.textContent ?? '') &&
  /(^|\D)4 tracks\b/.test(document.querySelector('.viewer-overlay')?.innerText ?? '');
const workId = Number(multi.dataset.workId);
const all = await shell.invoke('list_tracks', { workId, afterId: null, limit: 128 });
const wav = all.find((row) => row.variant === 'wav');
const inOrder = wav ? await shell.invoke('list_track_ids', { workId, mediaId: wav.id }) : [];
const oneVariant = inOrder.length === 2 && inOrder.every((id) => all.find((row) => row.id === id)?.variant === 'wav');
await closeViewer();
return {
  works,
  played: played >= 3 || audio.ended,
  iconsDrawn,
  linesShown,
  fileLabelled,
  waitShown,
  linesRead,
  rowsToldApart,
  countsAgree,
  rows: rowTexts,
  oneVariant,
};
)JS";

// The second start: the same library, read back.
constexpr const char* kSecondScript = R"JS(
await until('the works', () => document.querySelectorAll('.work-card').length > 0, 120000);
return { works: await settle(EXPECTED_WORKS) };
)JS";

// The panels a user must read and the LAN start's reason, on a machine
// with no home-network address: the LAN panel says why it cannot start; the
// gear pop-over and the theater view draw readable text (the computed
// colours here; the test reads the screen's pixels of the regions the
// script returns). The theater view is left open with its controls awake.
constexpr const char* kPanelsScript = R"JS(
await until('the empty library', () => document.querySelector('.empty-actions .is-primary'), 120000);
document.querySelector('.empty-actions .is-primary').click();
await until('the first works', () => document.querySelectorAll('.work-card').length > 0, 300000);
await settle(EXPECTED_WORKS);
// WCAG contrast of an element's text against the first opaque background
// up its tree.
const lum = (c) => {
  const m = c.match(/[\d.]+/g).map(Number);
  const f = (v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; };
  return 0.2126 * f(m[0]) + 0.7152 * f(m[1]) + 0.0722 * f(m[2]);
};
const alpha = (c) => { const a = c.match(/[\d.]+/g); return a && a.length >= 4 ? Number(a[3]) : 1; };
const ground = (el) => {
  for (let e = el; e; e = e.parentElement) {
    const b = getComputedStyle(e).backgroundColor;
    if (alpha(b) > 0.5) return b;
  }
  return 'rgb(255, 255, 255)';
};
const contrast = (el) => {
  const a = lum(getComputedStyle(el).color), b = lum(ground(el));
  return (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);
};
const shown = (el) => { const r = el.getBoundingClientRect(); return r.width > 4 && r.height > 4 && getComputedStyle(el).visibility !== 'hidden'; };
const texts = (root) => [...root.querySelectorAll('button, label, span, p, select, h3, h4')]
  .filter((el) => shown(el) && [...el.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim() !== ''));
const open = async (title) => {
  const card = [...document.querySelectorAll('.work-card')].find((c) => c.textContent.includes(title));
  if (!card) throw new Error('no card ' + title);
  card.querySelector('.card-open').click();
  await until('the tracks of ' + title, () => document.querySelectorAll('.viewer-tracks li').length > 0, 60000);
  await sleep(1000);
};

// The LAN start.
await open('Rainy Night');
const lanButtons = () => [...document.querySelectorAll('button')]
  .filter((b) => /Listen on phone/.test(b.getAttribute('aria-label') ?? b.textContent));
lanButtons()[0]?.click();
await sleep(800);
lanButtons().at(-1)?.click();
const lanMessage = (await until('the LAN message', () => document.querySelector('.lan-error'), 30000)
  .catch(() => null))?.textContent ?? '';

// The gear pop-over.
const gear = () => document.querySelector('[aria-label="Subtitle settings"]');
gear()?.click();
const pop = await until('the gear pop-over', () => document.querySelector('.subtitle-settings'), 10000);
const gearTexts = texts(pop);
const gearContrast = gearTexts.length > 0 ? Math.min(...gearTexts.map(contrast)) : 0;
const gearLowest = gearTexts.map((el) => [contrast(el), el.tagName + '.' + el.className + ' ' + el.textContent.trim().slice(0, 30)]).sort((x, y) => x[0] - y[0])[0]?.[1] ?? '';
const gearOpaque = alpha(getComputedStyle(pop).backgroundColor) >= 0.95;
gear()?.click();
await closeViewer();

// The theater view, its controls kept awake.
localStorage.setItem('viewer.mode', 'theater');
await open('Rainy Night');
const viewer = document.querySelector('.media-viewer');
// A pointer near the top keeps the top controls shown.
const wake = () => viewer?.dispatchEvent(new PointerEvent('pointermove', { bubbles: true, clientX: 10, clientY: 5 }));
setInterval(wake, 300);
wake();
await sleep(800);
const theaterButtons = [...viewer.querySelectorAll('button')].filter((b) => shown(b) && (b.innerText ?? '').trim() !== '');
const theaterContrast = theaterButtons.length > 0 ? Math.min(...theaterButtons.map(contrast)) : 0;
const region = (el) => { const r = el.getBoundingClientRect(); return [Math.round(r.x), Math.round(r.y), Math.round(r.width), Math.round(r.height)]; };
const regions = theaterButtons.filter((b) => b.getBoundingClientRect().height >= 16).slice(0, 4).map(region);
return {
  lanMessage,
  gearContrast,
  gearOpaque,
  gearTexts: gearTexts.length,
  gearLowest,
  theater: viewer?.className ?? '',
  theaterContrast,
  theaterButtons: theaterButtons.length,
  regions,
};
)JS";

constexpr int kExpectedWorks = 5;

class SoakTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display (run under xvfb-run)";
    for (const char* tool : {"xdotool", "openbox", "ffmpeg", "espeak-ng", "zip"})
      if (!sh(std::string("command -v ") + tool)) GTEST_FAIL() << tool << " is not installed";
    root_ = fs::temp_directory_path() / ("corvale-soak-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
    library_ = root_ / "library";
    make_library();
    start_window_manager();
  }

  void TearDown() override {
    for (pid_t pid : {desktop_, window_manager_}) {
      if (pid <= 0) continue;
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    fs::remove_all(root_);
  }

  void speak(const fs::path& out, const std::string& text) {
    fs::path wav = root_ / "speech.wav";
    ASSERT_TRUE(sh("espeak-ng -w " + quoted(wav) + " " + quoted(text)));
    ASSERT_TRUE(sh("ffmpeg -nostdin -y -i " + quoted(wav) + " " + quoted(out)));
  }

  // Five works: a product-code work with spoken tracks, a cover and a
  // subtitle file; a folder work with a track and a short video; a folder
  // work kept in two formats (mp3/ and wav/); a code work of images; a code
  // work inside a ZIP.
  void make_library() {
    const std::string line =
        "Good evening. The rain keeps falling on the roof, and the night is long and quiet.";
    fs::path rainy = library_ / "RJ01234567 Rainy Night";
    fs::create_directories(rainy);
    speak(rainy / "01 Opening.mp3", line);
    speak(rainy / "02 Talk.mp3", line + " " + line);
    ASSERT_TRUE(sh("ffmpeg -nostdin -y -f lavfi -i color=c=navy:s=320x320 -frames:v 1 " +
                   quoted(rainy / "cover.jpg")));
    std::ofstream(rainy / "01 Opening.srt") << "1\n00:00:00,000 --> 00:00:02,000\nGood evening.\n\n";

    fs::path walk = library_ / "Night Walk";
    fs::create_directories(walk);
    speak(walk / "walk.wav", "A walk under the stars.");
    ASSERT_TRUE(sh("ffmpeg -nostdin -y -f lavfi -i testsrc=size=320x240:rate=15 -f lavfi -i "
                   "sine=frequency=440 -t 2 -c:v libx264 -pix_fmt yuv420p -c:a aac " +
                   quoted(walk / "clip.mp4")));

    fs::path art = library_ / "VJ012345 Art Book";
    fs::create_directories(art);
    for (int i = 1; i <= 2; ++i)
      ASSERT_TRUE(sh("ffmpeg -nostdin -y -f lavfi -i color=c=teal:s=200x300 -frames:v 1 " +
                     quoted(art / ("page" + std::to_string(i) + ".png"))));

    fs::path formats = library_ / "Two Formats";
    for (const char* variant : {"mp3", "wav"}) {
      fs::create_directories(formats / variant);
      for (int i = 1; i <= 2; ++i)
        speak(formats / variant / ("0" + std::to_string(i) + " Part." + variant),
              "Part " + std::to_string(i) + ".");
    }

    fs::path bonus = root_ / "zip" / "RJ07654321 Short Story";
    fs::create_directories(bonus);
    speak(bonus / "01 Story.mp3", "A short bonus track.");
    ASSERT_TRUE(sh("cd " + quoted(root_ / "zip") + " && zip -r " +
                   quoted(library_ / "RJ07654321.zip") + " " + quoted("RJ07654321 Short Story")));
  }

  pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
              const fs::path& log) {
    std::vector<char*> args;
    std::vector<std::string> argv_copy = argv;
    for (auto& a : argv_copy) args.push_back(a.data());
    args.push_back(nullptr);
    std::vector<std::string> env_copy = env;
    std::vector<char*> envp;
    for (auto& e : env_copy) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(rc, 0) << argv[0];
    return rc == 0 ? pid : -1;
  }

  std::vector<std::string> inherited_env() {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string_view v(*e);
      if (v.starts_with("XDG_DATA_HOME=") || v.starts_with("XDG_CACHE_HOME=") ||
          v.starts_with("XDG_CONFIG_HOME=") || v.starts_with("QUILLORY_MODELS=") ||
          v.starts_with("CORVALE_TEST_PAGE_SCRIPT="))
        continue;
      env.emplace_back(v);
    }
    return env;
  }

  void start_window_manager() {
    window_manager_ = spawn({"openbox", "--sm-disable"}, inherited_env(), root_ / "openbox.log");
    // Up once it has claimed the screen's window-manager selection.
    auto end = Clock::now() + 30s;
    while (Clock::now() < end && capture("xdotool getwindowfocus").empty())
      std::this_thread::sleep_for(100ms);
    std::this_thread::sleep_for(500ms);
  }

  // Starts the program with the page script `body`; its output goes to `log`.
  void start_desktop(const std::string& body, const fs::path& log,
                     const std::vector<std::string>& prefix = {}) {
    std::string script = std::string("try {\n") + kScriptHelpers + body +
                         "\n} catch (e) { return 'failed: ' + (e && e.message ? e.message : e); }";
    const std::string expected = std::to_string(kExpectedWorks);
    for (size_t at; (at = script.find("EXPECTED_WORKS")) != std::string::npos;)
      script.replace(at, 14, expected);
    fs::path script_path = root_ / "page-script.js";
    std::ofstream(script_path) << script;
    std::vector<std::string> env = inherited_env();
    env.push_back("XDG_DATA_HOME=" + (root_ / "data").string());
    env.push_back("XDG_CACHE_HOME=" + (root_ / "cache").string());
    env.push_back("XDG_CONFIG_HOME=" + (root_ / "config").string());
    env.push_back("HOME=" + root_.string());
    env.push_back("CORVALE_TEST_PAGE_SCRIPT=" + script_path.string());
    std::vector<std::string> argv = prefix;
    argv.push_back(DESKTOP_DRIVER_PATH);
    desktop_ = spawn(argv, env, log);
  }

  bool desktop_running() {
    if (desktop_ <= 0) return false;
    int status = 0;
    if (::waitpid(desktop_, &status, WNOHANG) == desktop_) {
      exit_status_ = status;
      desktop_ = -1;
      return false;
    }
    return true;
  }

  // The page script's answer, once the program has written it.
  std::optional<std::string> script_answer(const fs::path& log, std::chrono::seconds limit) {
    auto end = Clock::now() + limit;
    while (Clock::now() < end) {
      std::string text = read_text(log);
      const std::string mark = "corvale: page script: ";
      for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + 1)) {
        size_t begin = at + mark.size();
        size_t stop = text.find('\n', begin);
        if (stop == std::string::npos) break;
        std::string answer = text.substr(begin, stop - begin);
        if (!answer.starts_with("running ")) return answer;
      }
      if (!desktop_running()) return std::nullopt;
      std::this_thread::sleep_for(250ms);
    }
    return std::nullopt;
  }

  // Picks the library in the program's folder dialog, as a user types it.
  // Keys sent while a loaded machine still lays the dialog out can go
  // astray, so a dialog still open after Return is typed into again, from
  // a fresh focus, a few times.
  bool answer_folder_dialog() {
    const std::string title = quoted("Choose folders to add");
    auto end = Clock::now() + 180s;
    std::string id;
    while (Clock::now() < end && desktop_running()) {
      id = capture("xdotool search --onlyvisible --name " + title + " | head -n 1");
      if (!id.empty()) break;
      std::this_thread::sleep_for(250ms);
    }
    if (id.empty()) return false;
    for (int attempt = 1; attempt <= 5 && desktop_running(); ++attempt) {
      std::this_thread::sleep_for(std::chrono::seconds(attempt));  // the dialog lays out its views
      sh("xdotool windowactivate --sync " + id);
      sh("xdotool windowfocus --sync " + id);
      sh("xdotool key --clearmodifiers ctrl+l");
      std::this_thread::sleep_for(300ms * attempt);
      sh("xdotool key --clearmodifiers ctrl+a");
      sh("xdotool type --delay 15 " + quoted(library_.string() + "/"));
      std::this_thread::sleep_for(700ms * attempt);
      // The entry completes the name of the one folder inside, selected: a
      // Delete takes the completion away before Return picks the folder.
      sh("xdotool key Delete");
      std::this_thread::sleep_for(300ms * attempt);
      sh("xdotool key Return");
      for (int i = 0; i < 40; ++i) {
        std::this_thread::sleep_for(250ms);
        if (capture("xdotool search --onlyvisible --name " + title).empty()) return true;
      }
      std::cerr << "the folder dialog is still open after attempt " << attempt << std::endl;
    }
    return false;
  }

  // What the display shows, on one line, for a window that did not close:
  // every visible window with its name, the focused and the active one, and
  // whether the window manager still runs.
  std::string display_state() {
    std::string out = "windows:";
    std::istringstream ids(capture("xdotool search --onlyvisible --name '.*'"));
    for (std::string id; std::getline(ids, id);) {
      const std::string name = capture("xdotool getwindowname " + id);
      if (!name.empty()) out += " " + id + "=" + quoted(name);
    }
    out += "; focused: " + quoted(capture("xdotool getwindowfocus getwindowname"));
    out += "; active: " + quoted(capture("xdotool getactivewindow getwindowname"));
    out += std::string("; window manager ") +
           (window_manager_ > 0 && ::kill(window_manager_, 0) == 0 ? "running" : "gone");
    return out;
  }

  // The functions of the program's main thread, innermost first, on one
  // line; empty without gdb.
  std::string main_thread_frames() {
    if (!sh("command -v gdb")) return "";
    std::istringstream lines(capture("gdb -p " + std::to_string(desktop_) +
                                     " -batch -ex 'thread apply 1 bt 30' 2>/dev/null"));
    std::string out;
    for (std::string line; std::getline(lines, line);) {
      if (!line.starts_with("#")) continue;
      // "#3  0x... in name (args) at file" or "#0  name (args) at file"
      size_t at = line.find(" in ");
      size_t begin = at != std::string::npos ? at + 4 : line.find_first_not_of(' ', line.find(' '));
      if (begin == std::string::npos) continue;
      size_t end = line.find(" (", begin);
      out += (out.empty() ? "" : " < ") + line.substr(begin, end - begin);
    }
    return out;
  }

  bool wait_for_exit(std::chrono::seconds limit) {
    auto end = Clock::now() + limit;
    while (Clock::now() < end && desktop_running()) std::this_thread::sleep_for(100ms);
    return !desktop_running();
  }

  // Closes the main window as a user does, with the window manager's close
  // key. A window still shown after a minute is then sent the close request
  // directly; what the display showed is printed, and `why` says what was
  // seen when the program did not end.
  bool close_window(std::string* why = nullptr) {
    std::string id = capture("xdotool search --onlyvisible --name '^Quillory$' | head -n 1");
    if (id.empty()) return wait_for_exit(60s);
    sh("xdotool windowactivate --sync " + id + " key --clearmodifiers alt+F4");
    if (wait_for_exit(60s)) return true;
    const std::string before = display_state();
    std::cout << "the close key did not end the program; " << before << std::endl;
    id = capture("xdotool search --onlyvisible --name '^Quillory$' | head -n 1");
    if (!id.empty() && send_delete_request(id) && wait_for_exit(60s)) return true;
    if (why && desktop_running()) {
      const bool shown =
          !capture("xdotool search --onlyvisible --name '^Quillory$' | head -n 1").empty();
      *why = shown ? "the window is still shown" : "the window is gone but the program still runs";
      *why += "; main thread: " + main_thread_frames();
      *why += "\nafter the close key, " + before + "\nafter the close request, " + display_state();
      // Where every thread waits, when a debugger is at hand.
      if (sh("command -v gdb"))
        *why += "\n" + capture("gdb -p " + std::to_string(desktop_) +
                                " -batch -ex 'thread apply all bt 12' 2>&1 | grep -v '^\\[New LWP'");
    }
    return false;
  }

  fs::path root_;
  fs::path library_;
  pid_t desktop_ = -1;
  pid_t window_manager_ = -1;
  int exit_status_ = 0;
};

TEST_F(SoakTest, DesktopStaysUpIdleAndKeepsItsLibrary) {
  int idle_seconds = 300;
  if (const char* v = std::getenv("CORVALE_SOAK_IDLE_SECONDS")) idle_seconds = std::atoi(v);

  const fs::path first_log = root_ / "first.log";
  start_desktop(kFirstScript, first_log);
  ASSERT_TRUE(answer_folder_dialog()) << "the folder dialog was not answered\n"
                                               << read_text(first_log);
  std::optional<std::string> first = script_answer(first_log, 600s);
  ASSERT_TRUE(first) << "no answer from the page\n" << read_text(first_log);
  ASSERT_TRUE(first->find("\"played\":true") != std::string::npos) << *first << "\n"
                                                                   << read_text(first_log);
  ASSERT_EQ(first->find("failed: "), std::string::npos) << *first << "\n" << read_text(first_log);
  EXPECT_NE(first->find("\"iconsDrawn\":true"), std::string::npos) << *first;
  EXPECT_NE(first->find("\"linesShown\":true"), std::string::npos) << *first;
  EXPECT_NE(first->find("\"fileLabelled\":true"), std::string::npos) << *first;
  EXPECT_NE(first->find("\"waitShown\":true"), std::string::npos) << *first;
  EXPECT_NE(first->find("\"linesRead\":true"), std::string::npos) << *first;
  EXPECT_NE(first->find("\"rowsToldApart\":true"), std::string::npos) << *first;
  EXPECT_NE(first->find("\"countsAgree\":true"), std::string::npos) << *first;
  EXPECT_NE(first->find("\"oneVariant\":true"), std::string::npos) << *first;
  std::cout << "first start: " << *first << std::endl;
  const std::string works = works_of(*first);
  ASSERT_FALSE(works.empty()) << *first;

  // Idle, watched every second.
  auto idle_end = Clock::now() + std::chrono::seconds(idle_seconds);
  while (Clock::now() < idle_end) {
    ASSERT_TRUE(desktop_running()) << "the program ended while idle (status " << exit_status_
                                   << ")\n"
                                   << read_text(first_log);
    std::this_thread::sleep_for(1s);
  }
  std::string log = read_text(first_log);
  EXPECT_FALSE(failure_in(log)) << *failure_in(log);
  std::string why;
  ASSERT_TRUE(close_window(&why)) << "the window did not close: " << why << "\n" << log;
  EXPECT_TRUE(WIFEXITED(exit_status_) && WEXITSTATUS(exit_status_) == 0)
      << "exit status " << exit_status_ << "\n" << read_text(first_log);
  log = read_text(first_log);
  EXPECT_FALSE(failure_in(log)) << *failure_in(log);

  // A second start on the same data folder shows the same works.
  const fs::path second_log = root_ / "second.log";
  start_desktop(kSecondScript, second_log);
  std::optional<std::string> second = script_answer(second_log, 300s);
  ASSERT_TRUE(second) << "no answer from the page\n" << read_text(second_log);
  EXPECT_EQ(works_of(*second), works) << *first << "\n" << *second;
  why.clear();
  EXPECT_TRUE(close_window(&why)) << "the window did not close: " << why << "\n"
                                  << read_text(second_log);
  log = read_text(second_log);
  EXPECT_FALSE(failure_in(log)) << *failure_in(log);
}

// The screen's contrast in a region of the main window: the luminances of
// its pixels, the 2nd and 98th percentile taken as ground and text.
std::optional<double> screen_contrast(const std::string& window, int x, int y, int w, int h) {
  if (w < 4 || h < 4) return std::nullopt;
  // The client area's origin on the screen: the pointer moved to a point
  // of the window's own reads it exactly (the window manager's frame is not
  // in it, as it is in the window's reported geometry). The point is the
  // region's middle: a pointer over the viewer's controls keeps them shown.
  const int kInX = x + w / 2, kInY = y + h / 2;
  std::istringstream pointer(capture("xdotool mousemove --window " + window + " " +
                                     std::to_string(kInX) + " " + std::to_string(kInY) +
                                     " sleep 0.5 getmouselocation --shell"));
  int wx = -1, wy = -1;
  for (std::string line; std::getline(pointer, line);) {
    if (line.starts_with("X=")) wx = std::atoi(line.c_str() + 2) - kInX;
    if (line.starts_with("Y=")) wy = std::atoi(line.c_str() + 2) - kInY;
  }
  const char* display = std::getenv("DISPLAY");
  if (wx < 0 || wy < 0 || !display) return std::nullopt;
  const std::string pixels = capture(
      "ffmpeg -nostdin -loglevel error -f x11grab -draw_mouse 0 -video_size " + std::to_string(w) + "x" +
      std::to_string(h) + " -i " + quoted(std::string(display) + "+" + std::to_string(wx + x) + "," +
                                          std::to_string(wy + y)) +
      " -frames:v 1 -f rawvideo -pix_fmt rgb24 -");
  // capture() cuts trailing newline bytes, which are pixel values here:
  // only whole pixels are read.
  if (pixels.size() < 3 * 16) return std::nullopt;
  auto linear = [](unsigned char c) {
    double v = c / 255.0;
    return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  std::vector<double> lums;
  for (size_t i = 0; i + 2 < pixels.size(); i += 3)
    lums.push_back(0.2126 * linear(pixels[i]) + 0.7152 * linear(pixels[i + 1]) +
                   0.0722 * linear(pixels[i + 2]));
  std::sort(lums.begin(), lums.end());
  const double low = lums[lums.size() * 2 / 100];
  const double high = lums[lums.size() * 98 / 100];
  return (high + 0.05) / (low + 0.05);
}

// The numbers of `"name":[[x,y,w,h],...]` in a script's answer.
std::vector<std::vector<int>> regions_of(const std::string& answer, const std::string& name) {
  std::vector<std::vector<int>> out;
  size_t at = answer.find("\"" + name + "\":[");
  if (at == std::string::npos) return out;
  size_t end = answer.find("]]", at);
  if (end == std::string::npos) return out;
  std::string body = answer.substr(at, end - at);
  for (size_t open = body.find('[', body.find(':') + 2); open != std::string::npos;
       open = body.find('[', open + 1)) {
    std::vector<int> box;
    std::istringstream numbers(body.substr(open + 1, body.find(']', open) - open - 1));
    for (std::string n; std::getline(numbers, n, ',');) box.push_back(std::atoi(n.c_str()));
    if (box.size() == 4) out.push_back(box);
  }
  return out;
}

// Run where the program sees no home-network address: a network namespace
// of its own, with only the loopback up (the program's own media and page
// servers use it).
TEST_F(SoakTest, PanelsReadAndTheLanStartSaysWhyWithoutAHomeNetwork) {
  if (!sh("unshare -rn true")) GTEST_SKIP() << "no network namespace can be made here";
  const fs::path log = root_ / "panels.log";
  start_desktop(kPanelsScript, log,
                {"unshare", "-rn", "sh", "-c", "ip link set lo up 2>/dev/null; exec \"$0\""});
  ASSERT_TRUE(answer_folder_dialog()) << "the folder dialog was not answered\n" << read_text(log);
  std::optional<std::string> answer = script_answer(log, 600s);
  ASSERT_TRUE(answer) << "no answer from the page\n" << read_text(log);
  ASSERT_EQ(answer->find("failed: "), std::string::npos) << *answer << "\n" << read_text(log);
  std::cout << "panels: " << *answer << std::endl;
  EXPECT_NE(answer->find("No home-network address found"), std::string::npos) << *answer;
  EXPECT_NE(answer->find("\"gearOpaque\":true"), std::string::npos) << *answer;
  EXPECT_NE(answer->find("mode-theater"), std::string::npos) << *answer;

  // The computed colours: text at least 4.5 times its ground's luminance.
  auto number = [&](const std::string& name) {
    size_t at = answer->find("\"" + name + "\":");
    return at == std::string::npos ? 0.0 : std::atof(answer->c_str() + at + name.size() + 3);
  };
  EXPECT_GE(number("gearTexts"), 1) << *answer;
  EXPECT_GE(number("gearContrast"), 4.5) << *answer;
  EXPECT_GE(number("theaterButtons"), 3) << *answer;
  EXPECT_GE(number("theaterContrast"), 4.5) << *answer;

  // The screen itself: every theater button region shows text that stands
  // out from its ground (white on white gave about 1).
  const std::string window = capture("xdotool search --onlyvisible --name '^Quillory$' | head -n 1");
  ASSERT_FALSE(window.empty());
  // CORVALE_SOAK_SHOT=<file.png> keeps what the screen showed.
  if (const char* keep = std::getenv("CORVALE_SOAK_SHOT"))
    sh("ffmpeg -nostdin -loglevel error -y -f x11grab -i " + quoted(std::getenv("DISPLAY")) +
       " -frames:v 1 " + quoted(keep));
  const auto regions = regions_of(*answer, "regions");
  ASSERT_FALSE(regions.empty()) << *answer;
  for (const auto& r : regions) {
    std::optional<double> seen = screen_contrast(window, r[0], r[1], r[2], r[3]);
    ASSERT_TRUE(seen) << "no pixels for " << r[0] << "," << r[1] << " " << r[2] << "x" << r[3];
    std::cout << "screen contrast at " << r[0] << "," << r[1] << ": " << *seen << std::endl;
    EXPECT_GE(*seen, 3.0) << "region " << r[0] << "," << r[1] << " " << r[2] << "x" << r[3];
  }
  const std::string text = read_text(log);
  EXPECT_FALSE(failure_in(text)) << *failure_in(text);
}

}  // namespace
