// ExecutionProvider: where model inference runs, shared by the image tagger
// and OCR configurations. `Auto` is resolved by the engine to one of the
// others before it creates an inference session.
//
// JSON form: the value's name as a string ("Cpu", "Auto", "Cuda", "DirectMl",
// "CoreMl"); read from that string or from {"Name":null}, letter case exact.
#pragma once

#include <string_view>

#include "json/json.h"

namespace corvale::records {

enum class ExecutionProvider { Cpu, Auto, Cuda, DirectMl, CoreMl };
CORVALE_JSON_ENUM(ExecutionProvider, "ExecutionProvider", "Cpu", "Auto", "Cuda", "DirectMl",
                  "CoreMl");

}  // namespace corvale::records
