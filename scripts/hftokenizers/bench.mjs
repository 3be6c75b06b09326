#!/usr/bin/env node
// The tokenizer benchmark's data and reference timing.
//   node bench.mjs make DIR        writes DIR/tokenizer.json, a byte-fallback
//                                  BPE with a Replace + Metaspace front end and
//                                  262,144 vocabulary entries, and
//                                  DIR/queries.json, 1,000 lower-case query texts
//   node bench.mjs time DIR ROUNDS encodes the queries ROUNDS times with the
//                                  reference tokenizer after one warm-up round
//                                  and writes {"ms_per_round": ..., "ids": [...]}
// Everything is generated from a fixed seed, so two runs write the same files.
// Exit 77 when the reference package is missing (npm ci in this folder).
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";

const META = "\u2581";
const VOCAB_SIZE = 262144;

let seed = 0x2545f491;
const random = () => {
  seed ^= seed << 13; seed >>>= 0;
  seed ^= seed >>> 17;
  seed ^= seed << 5; seed >>>= 0;
  return seed / 4294967296;
};
const pick = (list) => list[Math.floor(random() * list.length)];

const english = ("a photo of cat dog girl boy night rain city street room bed window sea beach " +
  "forest school train station sunset morning anime illustration portrait close up smiling " +
  "headphones microphone voice actor cover art red blue white black green soft light dark " +
  "two people sitting standing under umbrella cherry blossom festival summer winter snow").split(" ");
const japanese = ["夏の夜", "縁側", "耳かき", "ボイス", "作品", "声優", "雨の音", "囁き", "添い寝",
  "癒し", "学園", "魔法", "温泉", "旅館", "朝", "東京駅", "猫", "お姉さん", "幼なじみ", "メイド"];
const korean = ["목소리", "작품", "성우", "비", "밤", "고양이", "여름", "바다"];

function queries() {
  const out = [];
  for (let i = 0; i < 1000; ++i) {
    const words = [];
    const n = 2 + Math.floor(random() * 12);
    for (let k = 0; k < n; ++k) {
      const r = random();
      words.push(r < 0.6 ? pick(english) : r < 0.9 ? pick(japanese) : pick(korean));
    }
    if (random() < 0.05) words.push("\u{1F3A7}");
    out.push(words.join(" "));
  }
  return out;
}

function chars(s) { return Array.from(s); }

function make(dir) {
  const texts = queries();
  const vocab = new Map();
  const add = (t) => { if (!vocab.has(t)) vocab.set(t, vocab.size); };
  for (const s of ["<pad>", "</s>", "<s>", "<unk>", "<mask>"]) add(s);
  for (let b = 0; b < 256; ++b) add(`<0x${b.toString(16).toUpperCase().padStart(2, "0")}>`);
  add(META);
  for (let c = 0x21; c < 0x7f; ++c) add(String.fromCodePoint(c));
  for (let c = 0x3041; c < 0x30ff; ++c) add(String.fromCodePoint(c));
  for (let c = 0x4e00; c < 0x4e00 + 6000; ++c) add(String.fromCodePoint(c));
  for (let c = 0xac00; c < 0xac00 + 3000; ++c) add(String.fromCodePoint(c));
  for (const t of texts) for (const c of chars(t)) if (c !== " " && c.codePointAt(0) < 0x10000) add(c);
  // Merges learnt from the queries' words (most frequent pair first) ...
  const counts = new Map();
  for (const t of texts)
    for (const w of t.split(" ")) {
      const key = META + w;
      counts.set(key, (counts.get(key) ?? 0) + 1);
    }
  let words = [...counts].map(([w, n]) => [chars(w).filter((c) => vocab.has(c)), n]);
  const merges = [];
  for (let round = 0; round < 3000; ++round) {
    const pairs = new Map();
    for (const [w, n] of words)
      for (let i = 0; i + 1 < w.length; ++i) {
        const key = w[i] + "\u0000" + w[i + 1];
        pairs.set(key, (pairs.get(key) ?? 0) + n);
      }
    let best = null, bestN = 1;
    for (const [k, n] of pairs) if (n > bestN || (n === bestN && best !== null && k < best)) { best = k; bestN = n; }
    if (best === null) break;
    const [a, b] = best.split("\u0000");
    merges.push([a, b]);
    add(a + b);
    words = words.map(([w, n]) => {
      const out = [];
      for (let i = 0; i < w.length; ++i) {
        if (i + 1 < w.length && w[i] === a && w[i + 1] === b) { out.push(a + b); ++i; } else out.push(w[i]);
      }
      return [out, n];
    });
  }
  // ... then merges of random pairs, up to the vocabulary size of a real pack.
  const tokens = [...vocab.keys()].filter((t) => !t.startsWith("<"));
  const tails = tokens.filter((t) => !t.startsWith(META));
  while (vocab.size < VOCAB_SIZE) {
    const a = pick(tokens), b = pick(tails);
    const t = a + b;
    if (vocab.has(t) || chars(t).length > 12) continue;
    merges.push([a, b]);
    add(t);
    tokens.push(t);
    tails.push(t);
  }
  const special = (content, id) => ({ id, content, single_word: false, lstrip: false, rstrip: false,
    normalized: false, special: true });
  const definition = {
    version: "1.0", truncation: null, padding: null,
    added_tokens: [special("<pad>", 0), special("</s>", 1), special("<s>", 2), special("<unk>", 3),
      special("<mask>", 4)],
    normalizer: { type: "Sequence", normalizers: [{ type: "Replace", pattern: { String: " " }, content: META }] },
    pre_tokenizer: { type: "Metaspace", replacement: META, prepend_scheme: "first", split: true },
    post_processor: {
      type: "TemplateProcessing",
      single: [{ Sequence: { id: "A", type_id: 0 } }, { SpecialToken: { id: "</s>", type_id: 0 } }],
      pair: [],
      special_tokens: { "</s>": { id: "</s>", ids: [1], tokens: ["</s>"] } },
    },
    decoder: null,
    model: { type: "BPE", dropout: null, unk_token: "<unk>", continuing_subword_prefix: null,
      end_of_word_suffix: null, fuse_unk: true, byte_fallback: true, ignore_merges: false,
      vocab: Object.fromEntries(vocab), merges },
  };
  writeFileSync(join(dir, "tokenizer.json"), JSON.stringify(definition));
  writeFileSync(join(dir, "queries.json"), JSON.stringify(texts));
}

async function time(dir, rounds) {
  let Tokenizer;
  try {
    ({ Tokenizer } = await import("@huggingface/tokenizers"));
  } catch {
    process.stderr.write("@huggingface/tokenizers not installed (npm ci in scripts/hftokenizers)\n");
    process.exit(77);
  }
  const tokenizer = new Tokenizer(JSON.parse(readFileSync(join(dir, "tokenizer.json"), "utf8")), {});
  const texts = JSON.parse(readFileSync(join(dir, "queries.json"), "utf8"));
  const ids = texts.map((t) => tokenizer.encode(t, { add_special_tokens: true }).ids);
  // The reference caches words; clearing it each round measures encoding,
  // as the C++ side keeps no cache.
  const start = process.hrtime.bigint();
  for (let r = 0; r < rounds; ++r) {
    tokenizer.model.clear_cache?.();
    for (const t of texts) tokenizer.encode(t, { add_special_tokens: true });
  }
  const ms = Number(process.hrtime.bigint() - start) / 1e6 / rounds;
  process.stdout.write(JSON.stringify({ ms_per_round: ms, ids }) + "\n");
}

const [mode, dir, rounds] = process.argv.slice(2);
if (mode === "make") make(dir);
else if (mode === "time") await time(dir, Number(rounds ?? 10));
else {
  process.stderr.write("usage: bench.mjs make DIR | time DIR ROUNDS\n");
  process.exit(2);
}
