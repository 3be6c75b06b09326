#!/usr/bin/env node
// The reference encoder: `node encode.mjs TOKENIZER_JSON TEXTS_JSON` reads a
// tokenizer definition and a JSON list of texts and writes a JSON list with
// the ids of each text (special tokens added, no truncation or padding).
// Exit 77 when the reference package is missing (npm ci in this folder).
import { readFileSync } from "node:fs";

let Tokenizer;
try {
  ({ Tokenizer } = await import("@huggingface/tokenizers"));
} catch {
  process.stderr.write("@huggingface/tokenizers not installed (npm ci in scripts/hftokenizers)\n");
  process.exit(77);
}
const [definitionPath, textsPath] = process.argv.slice(2);
const tokenizer = new Tokenizer(JSON.parse(readFileSync(definitionPath, "utf8")), {});
const texts = JSON.parse(readFileSync(textsPath, "utf8"));
const ids = texts.map((t) => tokenizer.encode(t, { add_special_tokens: true }).ids);
process.stdout.write(JSON.stringify(ids) + "\n");
