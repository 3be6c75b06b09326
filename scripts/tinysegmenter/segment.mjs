#!/usr/bin/env node
// The reference segmentation: reads lines on standard input and writes, for
// each, its tokens joined by U+001F on one line.
import { createRequire } from "node:module";
import { readFileSync } from "node:fs";

const require = createRequire(import.meta.url);
const TinySegmenter = require("tiny-segmenter");
const segmenter = new TinySegmenter();
const lines = readFileSync(0, "utf8").split("\n");
if (lines.length && lines[lines.length - 1] === "") lines.pop();
process.stdout.write(lines.map((l) => segmenter.segment(l).join("\x1f")).join("\n") + "\n");
