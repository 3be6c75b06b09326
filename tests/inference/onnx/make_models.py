#!/usr/bin/env python3
"""Writes tiny ONNX models with fixed weights into a folder (Debian's
python3-onnx; opset 13). Tests run it at test time and compute the expected
outputs from the same weights: every weight matrix of R rows and C columns
holds w[r][c] = ((r * C + c) % 7 - 3) * 0.25, exact in 32-bit floats.

  matmul.onnx          x f32 [batch, 3] -> y = x @ w(3x2), f32 [batch, 2]
  wd14.onnx            input f32 [batch, 448, 448, 3] -> mean over rows and
                       columns, @ w(3x4), sigmoid -> output f32 [batch, 4]
  wd14_free.onnx       wd14.onnx with an output of free length [batch, tags]
                       (sliced to a length computed from the data, 4)
  wd14_nchw.onnx       input f32 [1, 3, 448, 448] (channels first) -> mean
                       over rows and columns, @ w(3x4), sigmoid -> f32 [1, 4]
  wd14_two.onnx        wd14.onnx that also gives its logits as a second output
  wd14_const.onnx      input f32 [1, 448, 448, 3] -> mean @ zeros(3x6) + the
                       constant probabilities WD14_CONST -> output f32 [1, 6]
  ocr_detector.onnx    x f32 [batch, 3, h, w] -> sigmoid(mean over channels)
                       -> f32 [batch, 1, h, w]
  ocr_recognizer.onnx  x f32 [batch, 3, 48, w] -> mean over channels and rows,
                       one step a column, @ w(1x4), softmax over the last
                       axis -> f32 [batch, w, 4]
  vision_encoder.onnx  pixel_values f32 [1, 3, 224, 224] -> mean over rows
                       and columns, @ w(3x8) -> pooler_output f32 [1, 8]
  text_encoder.onnx    input_ids i64 [1, 64] -> as floats, @ w(64x8)
                       -> pooler_output f32 [1, 8]
  image_embed.onnx     pixel_values f32 [1, 3, 224, 224] -> mean over rows
                       and columns, @ w(3x768) -> pooler_output f32 [1, 768]
  image_embed_unpooled.onnx  image_embed.onnx with its output named
                       last_hidden_state
  text_embed.onnx      input_ids i64 [1, 64] -> as floats, @ w(64x768)
                       -> pooler_output f32 [1, 768]
"""
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

OPSET = 13

# The exact outputs of wd14_const.onnx (0 x mean is 0, so the sum is exact).
WD14_CONST = [0.35, 0.34999, 0.99996, 1.0, 0.0, 0.5]


def weights(rows, cols):
    w = np.array([[((r * cols + c) % 7 - 3) * 0.25 for c in range(cols)] for r in range(rows)],
                 dtype=np.float32)
    return w


def value(name, elem, dims):
    return helper.make_tensor_value_info(name, elem, dims)


def save(folder, name, nodes, inputs, outputs, initializers):
    graph = helper.make_graph(nodes, name, inputs, outputs, initializer=initializers)
    model = helper.make_model(graph, producer_name="corvale-tests",
                              opset_imports=[helper.make_opsetid("", OPSET)])
    model.ir_version = 8
    onnx.checker.check_model(model)
    onnx.save(model, os.path.join(folder, name + ".onnx"))


def init(name, array):
    return numpy_helper.from_array(array, name)


def main(folder):
    os.makedirs(folder, exist_ok=True)
    f32, i64 = TensorProto.FLOAT, TensorProto.INT64

    save(folder, "matmul", [helper.make_node("MatMul", ["x", "w"], ["y"])],
         [value("x", f32, ["batch", 3])], [value("y", f32, ["batch", 2])],
         [init("w", weights(3, 2))])

    save(folder, "wd14",
         [helper.make_node("ReduceMean", ["input"], ["mean"], axes=[1, 2], keepdims=0),
          helper.make_node("MatMul", ["mean", "w"], ["logits"]),
          helper.make_node("Sigmoid", ["logits"], ["output"])],
         [value("input", f32, ["batch", 448, 448, 3])], [value("output", f32, ["batch", 4])],
         [init("w", weights(3, 4))])

    wd14_nodes = [helper.make_node("ReduceMean", ["input"], ["mean"], axes=[1, 2], keepdims=0),
                  helper.make_node("MatMul", ["mean", "w"], ["logits"]),
                  helper.make_node("Sigmoid", ["logits"], ["output"])]
    # The free dimension must survive the runtime's shape inference: the
    # output is sliced to a length computed from the data (always 4).
    save(folder, "wd14_free",
         wd14_nodes[:2] + [
             helper.make_node("Sigmoid", ["logits"], ["probs"]),
             helper.make_node("ReduceMax", ["mean"], ["peak"], keepdims=1),
             helper.make_node("Mul", ["peak", "zero"], ["nothing"]),
             helper.make_node("Add", ["nothing", "four"], ["length"]),
             helper.make_node("Cast", ["length"], ["length_i"], to=i64),
             helper.make_node("Reshape", ["length_i", "one"], ["ends"]),
             helper.make_node("Slice", ["probs", "starts", "ends", "axis"], ["output"])],
         [value("input", f32, ["batch", 448, 448, 3])],
         [value("output", f32, ["batch", "tags"])],
         [init("w", weights(3, 4)), init("zero", np.array(0, dtype=np.float32)),
          init("four", np.array(4, dtype=np.float32)), init("one", np.array([1], dtype=np.int64)),
          init("starts", np.array([0], dtype=np.int64)), init("axis", np.array([1], dtype=np.int64))])
    save(folder, "wd14_two", wd14_nodes, [value("input", f32, ["batch", 448, 448, 3])],
         [value("output", f32, ["batch", 4]), value("logits", f32, ["batch", 4])],
         [init("w", weights(3, 4))])
    save(folder, "wd14_nchw",
         [helper.make_node("ReduceMean", ["input"], ["mean"], axes=[2, 3], keepdims=0),
          helper.make_node("MatMul", ["mean", "w"], ["logits"]),
          helper.make_node("Sigmoid", ["logits"], ["output"])],
         [value("input", f32, [1, 3, 448, 448])], [value("output", f32, [1, 4])],
         [init("w", weights(3, 4))])
    n = len(WD14_CONST)
    save(folder, "wd14_const",
         [helper.make_node("ReduceMean", ["input"], ["mean"], axes=[1, 2], keepdims=0),
          helper.make_node("MatMul", ["mean", "zeros"], ["nothing"]),
          helper.make_node("Add", ["nothing", "probs"], ["output"])],
         [value("input", f32, [1, 448, 448, 3])], [value("output", f32, [1, n])],
         [init("zeros", np.zeros((3, n), dtype=np.float32)),
          init("probs", np.array([WD14_CONST], dtype=np.float32))])

    save(folder, "ocr_detector",
         [helper.make_node("ReduceMean", ["x"], ["mean"], axes=[1], keepdims=1),
          helper.make_node("Sigmoid", ["mean"], ["maps"])],
         [value("x", f32, ["batch", 3, "h", "w"])], [value("maps", f32, ["batch", 1, "h", "w"])],
         [])

    save(folder, "ocr_recognizer",
         [helper.make_node("ReduceMean", ["x"], ["columns"], axes=[1, 2], keepdims=0),
          helper.make_node("Unsqueeze", ["columns", "last"], ["steps"]),
          helper.make_node("MatMul", ["steps", "w"], ["logits"]),
          helper.make_node("Softmax", ["logits"], ["probs"], axis=-1)],
         [value("x", f32, ["batch", 3, 48, "w"])], [value("probs", f32, ["batch", "w", 4])],
         [init("w", weights(1, 4)), init("last", np.array([2], dtype=np.int64))])

    save(folder, "vision_encoder",
         [helper.make_node("ReduceMean", ["pixel_values"], ["mean"], axes=[2, 3], keepdims=0),
          helper.make_node("MatMul", ["mean", "w"], ["pooler_output"])],
         [value("pixel_values", f32, [1, 3, 224, 224])], [value("pooler_output", f32, [1, 8])],
         [init("w", weights(3, 8))])

    save(folder, "text_encoder",
         [helper.make_node("Cast", ["input_ids"], ["ids"], to=f32),
          helper.make_node("MatMul", ["ids", "w"], ["pooler_output"])],
         [value("input_ids", i64, [1, 64])], [value("pooler_output", f32, [1, 8])],
         [init("w", weights(64, 8))])

    for name, output in (("image_embed", "pooler_output"),
                         ("image_embed_unpooled", "last_hidden_state")):
        save(folder, name,
             [helper.make_node("ReduceMean", ["pixel_values"], ["mean"], axes=[2, 3], keepdims=0),
              helper.make_node("MatMul", ["mean", "w"], [output])],
             [value("pixel_values", f32, [1, 3, 224, 224])], [value(output, f32, [1, 768])],
             [init("w", weights(3, 768))])

    save(folder, "text_embed",
         [helper.make_node("Cast", ["input_ids"], ["ids"], to=f32),
          helper.make_node("MatMul", ["ids", "w"], ["pooler_output"])],
         [value("input_ids", i64, [1, 64])], [value("pooler_output", f32, [1, 768])],
         [init("w", weights(64, 768))])


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: make_models.py FOLDER")
    main(sys.argv[1])
