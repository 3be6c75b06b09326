#include "translation/tone/speech_verdicts.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace corvale::translation {

namespace {

constexpr std::array<std::string_view, 34> kPlainWords{
    "妹",           "姉",       "お姉",   "おねえ",     "ママ",     "お母さん", "母さん",
    "義母",         "幼なじみ", "幼馴染", "彼女",       "カノジョ", "恋人",     "同級生",
    "クラスメイト", "友達",     "先輩",   "お兄ちゃん", "ギャル",   "ダウナー", "メスガキ",
    "ツンデレ",     "여동생",   "누나",   "언니",       "엄마",     "소꿉친구", "여자친구",
    "여친",         "애인",     "동급생", "선배",       "오빠",     "갸루",
};

constexpr std::array<std::string_view, 26> kRoleWords{
    "メイド", "ご主人様", "後輩",   "店員", "お店",   "専門店",     "サロン", "エステ", "リフレ",
    "ナース", "看護師",   "秘書",   "部下", "受付",   "管理人さん", "お兄様", "메이드", "주인님",
    "후배",   "점원",     "전문점", "살롱", "에스테", "간호사",     "비서",   "부하",
};

template <size_t N>
bool any_holds(const std::vector<std::string>& texts,
               const std::array<std::string_view, N>& words) {
  return std::any_of(texts.begin(), texts.end(), [&](const std::string& text) {
    return std::any_of(words.begin(), words.end(),
                       [&](std::string_view w) { return text.find(w) != std::string::npos; });
  });
}

}  // namespace

std::optional<SpeechLevel> speech_level_from_sample(const SpeechSample& sample) {
  const uint64_t total = sample.plain + sample.polite;
  if (total < 12) return std::nullopt;
  if (sample.plain * 100 >= total * 70) return SpeechLevel::Banmal;
  if (sample.polite * 100 >= total * 70) return SpeechLevel::Jondaetmal;
  return std::nullopt;
}

std::optional<SpeechLevel> speech_level_from_texts(const std::vector<std::string>& texts) {
  if (texts.empty()) return std::nullopt;
  const bool plain = any_holds(texts, kPlainWords);
  const bool role = any_holds(texts, kRoleWords);
  if (plain && !role) return SpeechLevel::Banmal;
  if (role && !plain) return SpeechLevel::Jondaetmal;
  return std::nullopt;
}

}  // namespace corvale::translation
