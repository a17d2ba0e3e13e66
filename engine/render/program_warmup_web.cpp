// The browser build's ProgramWarmup (cmake/Web.cmake takes it instead of program_warmup.cpp):
// WebGL has no second context in a share group and the page no threads, so nothing is warmed
// ahead; every step is the renderer's own and each claim returns at once.
#include "engine/render/program_warmup.h"

namespace iron {
namespace gfx {

bool ProgramWarmup::Start(const WarmupPrograms& programs) {
  programs_ = programs;
  return false;
}

void ProgramWarmup::Claim(WarmStep) {}

void ProgramWarmup::Stop() {}

int ProgramWarmup::StepsWarmed() const { return 0; }

}  // namespace gfx
}  // namespace iron
