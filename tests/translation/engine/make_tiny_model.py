#!/usr/bin/env python3
"""Writes a tiny llama-architecture GGUF model with random weights.

usage: make_tiny_model.py GGUF_PY_FOLDER OUTPUT_FILE

The model is meant only for starting the real language-model server in
tests: width 256, 4 layers, a small sentencepiece-style vocabulary with byte
fallback and a chat template, about 8 MB. Its answers are meaningless but
always valid UTF-8: the 256 byte tokens can never win the greedy choice,
because one channel of the residual stream is a positive constant that no
layer writes to, and the byte tokens' output rows weigh that channel with a
large negative factor.
"""
import sys

sys.path.insert(0, sys.argv[1])

import numpy as np  # noqa: E402
import gguf  # noqa: E402

N_EMBD = 256
N_LAYER = 4
N_HEAD = 4
N_FF = 512
N_CTX = 16384

rng = np.random.default_rng(20261218)

tokens = ["<unk>", "<s>", "</s>"]
types = [gguf.TokenType.UNKNOWN, gguf.TokenType.CONTROL, gguf.TokenType.CONTROL]
for b in range(256):
    tokens.append("<0x%02X>" % b)
    types.append(gguf.TokenType.BYTE)
pieces = ["\u2581"] + [chr(c) for c in range(ord("a"), ord("z") + 1)]
pieces += [chr(c) for c in range(ord("A"), ord("Z") + 1)] + list("0123456789.,!?")
pieces += ["\u2581" + w for w in ("the", "a", "is", "you", "and", "hello", "good", "night")]
pieces += list("あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめもやゆよらりるれろわをん")
pieces += ["です", "ます", "こんにちは", "안녕", "하세요", "你好"]
for p in pieces:
    tokens.append(p)
    types.append(gguf.TokenType.NORMAL)
scores = [0.0] * 3 + [0.0] * 256 + [-float(i) for i in range(len(pieces))]
first_byte = 3
n_vocab = len(tokens)


def rand(*shape, scale=0.02):
    return (rng.standard_normal(shape) * scale).astype(np.float32)


w = gguf.GGUFWriter(sys.argv[2], "llama")
w.add_context_length(N_CTX)
w.add_embedding_length(N_EMBD)
w.add_block_count(N_LAYER)
w.add_feed_forward_length(N_FF)
w.add_head_count(N_HEAD)
w.add_head_count_kv(N_HEAD)
w.add_rope_dimension_count(N_EMBD // N_HEAD)
w.add_layer_norm_rms_eps(1e-5)
w.add_vocab_size(n_vocab)
w.add_file_type(gguf.LlamaFileType.MOSTLY_F16)
w.add_tokenizer_model("llama")
w.add_token_list(tokens)
w.add_token_scores(scores)
w.add_token_types(types)
w.add_unk_token_id(0)
w.add_bos_token_id(1)
w.add_eos_token_id(2)
w.add_add_bos_token(True)
w.add_chat_template(
    "{% for m in messages %}<|{{ m['role'] }}|>{{ m['content'] }}</s>{% endfor %}"
    "{% if add_generation_prompt %}<|assistant|>{% endif %}"
)

# Channel 0 of the residual stream: a positive constant in every embedding,
# never written by attention or feed-forward outputs.
embd = rand(n_vocab, N_EMBD)
embd[:, 0] = 1.0
w.add_tensor("token_embd.weight", embd.astype(np.float16))
for i in range(N_LAYER):
    p = "blk.%d." % i
    w.add_tensor(p + "attn_norm.weight", np.ones(N_EMBD, dtype=np.float32))
    for name in ("attn_q", "attn_k", "attn_v"):
        w.add_tensor(p + name + ".weight", rand(N_EMBD, N_EMBD).astype(np.float16))
    out = rand(N_EMBD, N_EMBD)
    out[0, :] = 0.0
    w.add_tensor(p + "attn_output.weight", out.astype(np.float16))
    w.add_tensor(p + "ffn_norm.weight", np.ones(N_EMBD, dtype=np.float32))
    w.add_tensor(p + "ffn_gate.weight", rand(N_FF, N_EMBD).astype(np.float16))
    w.add_tensor(p + "ffn_up.weight", rand(N_FF, N_EMBD).astype(np.float16))
    down = rand(N_EMBD, N_FF)
    down[0, :] = 0.0
    w.add_tensor(p + "ffn_down.weight", down.astype(np.float16))
w.add_tensor("output_norm.weight", np.ones(N_EMBD, dtype=np.float32))
# Normal tokens get ordinary random rows; the byte tokens a large negative
# weight on the constant channel (so their logit is always far below).
output = rand(n_vocab, N_EMBD, scale=1.0)
output[:, 0] = 0.0
output[first_byte:first_byte + 256, :] = 0.0
output[first_byte:first_byte + 256, 0] = -1000.0
w.add_tensor("output.weight", output.astype(np.float16))

w.write_header_to_file()
w.write_kv_data_to_file()
w.write_tensors_to_file()
w.close()
