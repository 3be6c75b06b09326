// The credit reader over generated Japanese readmes and HTML pages, each
// beside the floor of the same texts: splitting them into lines and
// NFKC-normalising the lines (the readme floor stops at the reader's 600
// lines, as the reader does).
//
// Readmes: 10,000 texts of 2 to 64 KiB, mixing prose, headings, label lines,
// label blocks, character lines, addresses and full-width credits. Pages: 16
// HTML pages of 256 KiB with scripts, styles, comments, tags and references,
// and two hostile pages of 256 KiB (unclosed "<script" and unclosed
// "<script>" tags).
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "organize/credits/credit_lines.h"
#include "organize/credits/html_text.h"
#include "text/unicode.h"

namespace {

using namespace corvale::organize;

constexpr size_t kKiB = 1024;

// The names vary in form: some hold a space or a middle dot, and one is in half-width katakana,
// which NFKC rewrites to full width, so normalising has real work to do.
const char* const kNames[] = {"山田花子", "鈴木一郎", "佐藤ゆかり", "田中 美咲", "高橋あおい",
                              "ｻﾄｳﾐﾕｷ",   "伊藤・結衣", "渡辺 陽菜", "中村ひより", "小林さくら"};
// Lines that credit nobody. Some still hold things a reader has to tell apart from a label, such
// as the colon in the web address.
const char* const kProse[] = {
    "この作品はフィクションです。実在の人物・団体とは関係ありません。",
    "ヘッドホンまたはイヤホンでのご視聴をおすすめします。",
    "本作品をお買い上げいただき、誠にありがとうございます！",
    "音量に注意して、ゆっくりとお楽しみください。",
    "トラック構成は以下の通りです。",
    "ご感想はこちらまでお寄せください → https://example.com/contact?id=12345",
    "著作権は製作者に帰属します。無断転載・再配布を禁止します。",
    "耳かきと添い寝のバイノーラル作品です。",
};

// The target is a lower bound: the last block is always finished, so a text can run slightly past
// it. Of twelve equally likely draws, eight have a block of their own and the other four give
// prose, about a third of the blocks.
std::string readme(std::mt19937& rng, size_t target) {
  // Takes the list by reference to keep its array type, which std::size needs.
  auto pick = [&rng](auto& list) -> const char* { return list[rng() % std::size(list)]; };
  std::string s;
  while (s.size() < target) {
    switch (rng() % 12) {
      case 0:
        s += "【キャスト】\n";
        // The count, 1 to 4, is drawn once in the loop's initialiser. The blank line added
        // afterwards closes the block of names.
        for (int i = 0, n = 1 + static_cast<int>(rng() % 4); i < n; ++i) s += std::string(pick(kNames)) + "\n";
        s += "\n";
        break;
      case 1:
        s += std::string("ＣＶ：") + pick(kNames) + "、" + pick(kNames) + "\n";
        break;
      case 2:
        s += "■スタッフ■\nアリス:" + std::string(pick(kNames)) + "\nイラスト：" + pick(kNames) +
             "\nシナリオ・・・" + pick(kNames) + "\n";
        break;
      case 3:
        s += "サークル:サークル" + std::to_string(rng() % 100) + " (@circle_" + std::to_string(rng() % 100) +
             ")\n";
        break;
      case 4:
        s += "© 2021 サークルB\n";
        break;
      case 5:
        s += "\n";
        break;
      case 6:
        // A track line with a running time such as "(7:5)": it has a colon but holds no credit.
        s += "01. はじめに (" + std::to_string(rng() % 60) + ":" + std::to_string(rng() % 60) + ")\n";
        break;
      case 7:
        s += "－－－－－－－－－－－－－－－\n";
        break;
      default:
        s += std::string(pick(kProse)) + "\n";
        break;
    }
  }
  return s;
}

const std::vector<std::string>& readmes() {
  static const std::vector<std::string> all = [] {
    std::mt19937 rng(11);
    std::vector<std::string> out;
    out.reserve(10'000);
    // Targets run from 2,048 to 65,535 bytes, about 33 KiB on average, so the whole set takes over
    // 300 MB of memory for the life of the process. The fixed seed gives both readme benchmarks of
    // a build the same texts from run to run.
    for (int i = 0; i < 10'000; ++i) out.push_back(readme(rng, 2 * kKiB + rng() % (62 * kKiB)));
    return out;
  }();
  return all;
}

std::string page(std::mt19937& rng) {
  // The script holds a bare "<" that opens no tag, so its content can't be read as ordinary
  // markup.
  std::string s = "<!DOCTYPE html><html><head><style>p { color: red; }</style>"
                  "<script>var a = 1 < 2;</script></head><body>\n";
  while (s.size() < 256 * kKiB) {
    switch (rng() % 6) {
      case 0:
        // &#65306; is the full-width colon, so the label "CV：" appears only after the reference
        // has been decoded.
        s += "<h2>キャスト</h2>\n<p>CV&#65306;" + std::string(kNames[rng() % std::size(kNames)]) + "</p>\n";
        break;
      case 1:
        s += "<!-- comment " + std::to_string(rng()) + " -->\n";
        break;
      case 2:
        s += "<div class=\"x\">&copy; 2021 サークルB&nbsp;&middot;&amp;</div>\n";
        break;
      case 3:
        // The escaped tags stand inside a script, so they belong to its code and not to the text
        // of the page.
        s += "<script type=\"text/javascript\">document.write('&lt;b&gt;');</script>\n";
        break;
      default:
        s += "<p>" + std::string(kProse[rng() % std::size(kProse)]) + "<br>\n<a href=\"#\">リンク</a></p>\n";
        break;
    }
  }
  // The closing tags come on top of the size reached in the loop, so each page is a little over
  // 256 KiB.
  return s + "</body></html>\n";
}

const std::vector<std::string>& pages() {
  static const std::vector<std::string> all = [] {
    std::mt19937 rng(5);
    std::vector<std::string> out;
    for (int i = 0; i < 16; ++i) out.push_back(page(rng));
    return out;
  }();
  return all;
}

const std::vector<std::string>& hostile_pages() {
  static const std::vector<std::string> all = [] {
    // The index is the argument of BM_HtmlToTextHostile. The second page holds 32,768 openings of
    // 8 bytes; a converter that searched to the end of the page anew at each one would take time
    // growing with the square of the size.
    std::vector<std::string> out(2);
    while (out[0].size() < 256 * kKiB) out[0] += "<script";
    while (out[1].size() < 256 * kKiB) out[1] += "<script>";
    return out;
  }();
  return all;
}

// Lines split at line feeds and NFKC-normalised, at most max_lines of them.
size_t split_and_normalize(std::string_view text, size_t max_lines) {
  size_t bytes = 0, lines = 0, pos = 0;
  // The comparison is <= so that the empty piece after a final line feed counts as a line: "a\n"
  // gives "a" and "", and an empty text gives one empty line. After the last piece pos is size +
  // 1, which ends the loop.
  while (lines < max_lines && pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    bytes += corvale::text::to_nfkc(text.substr(pos, end - pos)).size();
    ++lines;
    pos = end + 1;
  }
  // The sum gives callers a value to pass to DoNotOptimize, so the normalising can't be dropped as
  // unused.
  return bytes;
}

int64_t total_bytes(const std::vector<std::string>& texts) {
  int64_t n = 0;
  for (const std::string& t : texts) n += static_cast<int64_t>(t.size());
  return n;
}

void BM_ReadmeSplitAndNfkc(benchmark::State& state) {
  readmes();  // generated before the clock starts
  for (auto _ : state)
    for (const std::string& t : readmes()) benchmark::DoNotOptimize(split_and_normalize(t, 600));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(readmes().size()));
  // Counts the full size of the texts, including any part past the 600 lines that are read.
  // BM_CreditLinesFromText counts the same way, so the two rates can be compared directly.
  state.SetBytesProcessed(state.iterations() * total_bytes(readmes()));
}
BENCHMARK(BM_ReadmeSplitAndNfkc)->Unit(benchmark::kMillisecond);

void BM_CreditLinesFromText(benchmark::State& state) {
  readmes();
  // Adds up over all iterations, which is why the counter below divides by the iterations as well
  // as by the number of readmes.
  size_t found = 0;
  for (auto _ : state)
    for (const std::string& t : readmes()) found += credit_lines_from_text(t).size();
  state.counters["candidates_per_readme"] =
      static_cast<double>(found) / static_cast<double>(state.iterations() * readmes().size());
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(readmes().size()));
  state.SetBytesProcessed(state.iterations() * total_bytes(readmes()));
}
BENCHMARK(BM_CreditLinesFromText)->Unit(benchmark::kMillisecond);

void BM_PageSplitAndNfkc(benchmark::State& state) {
  // Builds the pages before the loop. The function-local static would otherwise be filled inside
  // the first timed iteration.
  pages();
  for (auto _ : state)
    for (const std::string& t : pages()) benchmark::DoNotOptimize(split_and_normalize(t, SIZE_MAX));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(pages().size()));
  state.SetBytesProcessed(state.iterations() * total_bytes(pages()));
}
BENCHMARK(BM_PageSplitAndNfkc)->Unit(benchmark::kMillisecond);

void BM_HtmlToText(benchmark::State& state) {
  pages();
  for (auto _ : state)
    for (const std::string& t : pages()) benchmark::DoNotOptimize(html_to_text(t));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(pages().size()));
  state.SetBytesProcessed(state.iterations() * total_bytes(pages()));
}
BENCHMARK(BM_HtmlToText)->Unit(benchmark::kMillisecond);

// Argument 0: unclosed "<script"; 1: unclosed "<script>".
void BM_HtmlToTextHostile(benchmark::State& state) {
  // Taken by reference from the static list, so nothing is copied. The argument must be 0 or 1, as
  // the index isn't checked.
  const std::string& t = hostile_pages()[static_cast<size_t>(state.range(0))];
  for (auto _ : state) benchmark::DoNotOptimize(html_to_text(t));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(t.size()));
}
BENCHMARK(BM_HtmlToTextHostile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A readme of 600 lines of 300 "(" and one line of 256 KiB.
void BM_CreditLinesHostile(benchmark::State& state) {
  std::string t;
  // Argument 0 gives 600 lines of 301 bytes, just as many lines as the reader takes, so none falls
  // past its limit. Argument 1 repeats a 16-byte credit 16,384 times with no line feed, which
  // reaches 256 KiB exactly and puts all the work in one line.
  if (state.range(0) == 0) {
    for (int i = 0; i < 600; ++i) t += std::string(300, '(') + "\n";
  } else {
    while (t.size() < 256 * kKiB) t += "CV:山田花子 ";
  }
  for (auto _ : state) benchmark::DoNotOptimize(credit_lines_from_text(t));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(t.size()));
}
BENCHMARK(BM_CreditLinesHostile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
