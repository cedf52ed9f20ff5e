#pragma once
// The engine's global time scale, made of two factors: the dim layer slows the world while it
// blurs it (dimScale), and slow motion quarters it. Sound pitches multiply by slowmoScale.
namespace Kestrow {

class TimeManager {
public:
    static float dimScale();
    static void SetDimScale(float scale);
    // Screen recording drives the same factor as the dim layer.
    static void SetRecordingScale(float scale);

    static bool slowmo();
    static void SetSlowmo(bool slowmo);
    static float slowmoScale();  // 0.25 in slow motion, else 1

    // Engine time scale = dimScale * slowmoScale.
    static void UpdateTime();

    static void ResetForTests();
};

}  // namespace Kestrow
