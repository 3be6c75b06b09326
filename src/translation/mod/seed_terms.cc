#include "translation/mod/seed_terms.h"

#include <array>

namespace corvale::translation {

namespace {

// Row 12's Chinese parentheses are full-width (U+FF08, U+FF09); row 36's
// Chinese tilde is U+FF5E while its Korean and English ones are ASCII, as
// is row 15's Korean tilde.
constexpr std::array<SeedTerm, 38> kSeedTerms{{
    {"ご主人様", "주인님", "主人", "主人", "Master"},
    {"お嬢様", "아가씨", "大小姐", "大小姐", "my lady"},
    {"お兄ちゃん", "오빠", "哥哥", "哥哥", "big brother"},
    {"お姉ちゃん", "누나", "姐姐", "姐姐", "big sis"},
    {"お姉さん", "누나", "姐姐", "姐姐", ""},
    {"先輩", "선배", "前辈", "前輩", "senpai"},
    {"後輩", "후배", "后辈", "後輩", ""},
    {"竹耳かき", "대나무 귀이개", "竹耳勺", "竹耳勺", "bamboo ear pick"},
    {"耳かき棒", "귀이개", "耳勺", "耳勺", "ear pick"},
    {"耳かき", "귀청소", "掏耳朵", "掏耳朵", "ear cleaning"},
    {"綿棒", "면봉", "棉签", "棉花棒", "cotton swab"},
    {"梵天", "귀이개 솜털", "梵天\uFF08耳勺绒球\uFF09", "梵天\uFF08耳勺絨球\uFF09",
     "bonten (fluffy ear pick)"},
    {"ピンセット", "핀셋", "镊子", "鑷子", "tweezers"},
    {"耳垢", "귀지", "耳垢", "耳垢", "earwax"},
    {"耳ふー", "귀에 후~ 불기", "往耳朵里吹气", "往耳朵裡吹氣", "blowing in your ear"},
    {"囁き", "속삭임", "耳语", "耳語", "whisper"},
    {"添い寝", "곁잠", "陪睡", "陪睡", "sleeping beside you"},
    {"膝枕", "무릎베개", "膝枕", "膝枕", "lap pillow"},
    {"マッサージ", "마사지", "按摩", "按摩", ""},
    {"オイル", "오일", "精油", "精油", ""},
    {"シャンプー", "샴푸", "洗发", "洗髮", ""},
    {"おかえりなさい", "어서 와요", "欢迎回来", "歡迎回來", "welcome home"},
    {"おかえり", "어서 와", "欢迎回来", "歡迎回來", "welcome back"},
    {"ただいま", "다녀왔어", "我回来了", "我回來了", "I'm home"},
    {"失礼します", "실례하겠습니다", "失礼了", "失禮了", "excuse me"},
    {"失礼いたします", "실례하겠습니다", "失礼了", "失禮了", "excuse me"},
    {"夜ふかし", "늦게까지 안 자기", "熬夜", "熬夜", "staying up late"},
    {"くすぐったい", "간지러운", "痒", "癢", "ticklish"},
    {"ごろん", "돌아눕기", "翻身", "翻身", "roll over"},
    {"コロン", "돌아눕기", "翻身", "翻身", "roll over"},
    {"カリカリ", "사각사각", "沙沙", "沙沙", "scritch-scratch"},
    {"かりかり", "사각사각", "沙沙", "沙沙", "scritch-scratch"},
    {"ゴリゴリ", "박박", "咯吱咯吱", "咯吱咯吱", "scrape-scrape"},
    {"ゴシゴシ", "쓱쓱", "搓搓", "搓搓", "scrub-scrub"},
    {"ふーん", "흐응", "嗯哼", "嗯哼", "hmm"},
    {"ふー", "후~", "呼\uFF5E", "呼\uFF5E", "fuu~"},
    {"ぎゅー", "꼬옥", "紧紧地", "緊緊地", "a tight squeeze"},
    {"よしよし", "옳지 옳지", "乖乖", "乖乖", "there, there"},
}};

}  // namespace

std::span<const SeedTerm> seed_terms() { return kSeedTerms; }

std::optional<std::string_view> seed_equivalent(const SeedTerm& term, std::string_view target) {
  std::string_view cell;
  if (target == "ko") {
    cell = term.ko;
  } else if (target == "zh") {
    cell = term.zh;
  } else if (target == "zh-hant") {
    cell = term.zh_hant;
  } else if (target == "en") {
    cell = term.en;
  }
  if (cell.empty()) return std::nullopt;
  return cell;
}

}  // namespace corvale::translation
