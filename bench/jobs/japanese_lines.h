// Lines of a Japanese voice drama, for the benchmarks of transcript work:
// repeated over a chunk they give the full set of 16 keywords.
#pragma once

namespace bench {

inline const char* const kJapaneseLines[] = {
    "お兄ちゃん、起きて。朝ですよ。今日は東京駅で待ち合わせでしょ？",
    "耳かきをしてあげますね。力を抜いて、ゆっくり深呼吸してください。",
    "このＲＰＧは魔法学園が舞台で、主人公は新しい魔法を覚えていきます。",
    "雨の音を聞きながら、温泉旅館の部屋でゆっくり休んでね。",
    "北海道の冬はとても寒いけれど、雪景色はきれいです。",
    "メイドのミカです。ご主人様、お帰りなさいませ。紅茶をお持ちしました。",
    "心臓の音、聞こえる？どきどきしてるでしょ。ふふっ、かわいい。",
    "明日の会議は午前十時から第三会議室で行います。資料を忘れないでね。",
};

}  // namespace bench
