#pragma once
// The share code of the default build: the harbour town that HarbourTown (towns.h) makes, which
// the README's first command and scripts/run.sh load. A test keeps the two the same.
namespace Kestrow::Game {

// One line, since the tests' build reads the code out of this file.
// clang-format off
inline constexpr const char* kHarbourTownCode =
    "HCKQAFCZI7S1r7wvvD-Tk_i6Trvy_Y7ruP-_O8Pt57nPk_ia_06MvyOwjtmZv6_87Pb5wmvf_Qa_i6Trw8G7jtmZv6_87P34jkvWe3wm39_5Dpvo_06bsmZP2_q7Pl4bjPSSE9a5dPb__5DpREREvo_06bsI_YLiv6_wE_k4bjERPSSE9a5wmqq67nqq6DpvoGyTrvyi4jt-EgvE_koIvNKzjkvW_s57nPkGyLqR806bs0jt-Egqq6LhPJKzrlPb__ZEPkGyLqR80K9GL9TA_s57nR8QaEvo_06bs-EgPb__5DpvoKzTr-slPb__5Dpi8i6Pb5wmVVvfWV9Q6Lq-cjPS_a5wmVVvf_Q6P34jkvW_s57n-kkvW_";
// clang-format on

}  // namespace Kestrow::Game
