// A three-phase brushless DC motor in star connection with three Hall sensors,
// fed by the bridge: per-phase resistance and inductance, trapezoidal back-EMF
// (120 degrees flat), inertia, viscous and Coulomb friction, and a load torque
// that brakes like friction (it holds a standing rotor up to its value).
//
// It integrates on a fixed 10 us step; within a step the switches' on-times come
// from the bridge as fractions, so PWM edges are not events. A switch that is
// off leaves its phase to the body diodes: a phase current keeps flowing
// through the diode of the opposite rail until it reaches zero, then the phase
// floats. The Hall outputs change at the instant the rotor crosses a sector
// boundary; turning CW (positive speed) they give the patterns 5, 4, 6, 2, 3, 1
// (bit 0 Hall A, bit 1 B, bit 2 C).
//
// Two ways to run the steps, with the same equations on the same grid:
// - Reference: each step is a clock event; it takes the drive of the settings
//   in force at its start and interpolates the Hall instant linearly within it.
// - Event (the default): the steps are worked out ahead in runs of up to
//   kAhead, or to a Hall crossing, with no clock event of their own. A run is
//   worked out with the settings in force at its start; a gate input or load
//   change drops the steps that have not begun, and they are worked out
//   again with the new settings, as the reference would take them. The meter and the state
//   follow each step as it begins; the Hall outputs change at events at the
//   crossing instants, each the root of the step's rotor angle, quadratic in
//   time (the speed is linear within a step).
// So the event model's currents, speeds and angles are the reference's to the
// bit; its Hall instants differ from the reference's chord by at most
// h |dw| / (8 |w|) (h the step, dw the speed change within it, w the speed at
// the crossing): a few nanoseconds at a start's first crossings, less at speed. Against
// the motor's own equations both carry the step's error, first order in h
// (backward Euler on the currents, forward Euler on the speed).
//
// The rated current is what the full supply drives through the two conducting
// phases in series at the rated speed, the top of the firmware's set-points:
// (12 V - 2 x 0.0100 V s x 429.4 rad/s) / (2 x 0.9 ohm) = 1.90 A, 38 mNm. A
// current above it for long is a load the motor cannot carry at its rated
// speed, or a rotor held or turning far too slowly for its drive: the copper
// then takes up to the stall current of 12 V / 1.8 ohm = 6.7 A (11 A when a
// reversal adds the back-EMF at full speed to the supply).
//
// Not modelled: diode conduction of a floating phase at zero current
// (generator action above the supply), saturation, cogging, iron losses,
// heating, supply ripple.
#pragma once

#include "Bridge.h"
#include "PhaseMeter.h"
#include "platform/Clock.h"
#include "platform/State.h"

#include <functional>
#include <optional>
#include <vector>

namespace sim {

enum class MotorModel : uint8_t { Event, Reference };

struct MotorParameters {
    double supplyVolts = 12.0;
    double phaseOhms = 0.9;
    double phaseHenries = 1.3e-3;
    double backEmf = 0.0100;        // V per rad/s of the shaft, per phase, on the flat top
    double inertia = 2.4e-6;        // kg m^2
    double viscous = 2.0e-6;        // N m per rad/s
    double coulomb = 2.0e-3;        // N m
    int polePairs = 4;
    double stepSeconds = 10e-6;
    double ratedRpm = 4100;

    double ratedAmps() const;
};

class Motor {
public:
    using Parameters = MotorParameters;

    // Steps worked out ahead at most, in the event model.
    static constexpr int kAhead = 10;

    Motor(Clock& clock, Bridge& bridge, Parameters parameters = {});

    // From now on; the state carries over.
    void setModel(MotorModel model);
    MotorModel model() const { return model_; }

    const Parameters& parameters() const { return p_; }

    // Load torque in N m, 0 to 1; brakes the rotor, holds it up to this torque.
    void setLoadTorque(double newtonMetres);
    double loadTorque() const { return load_; }

    // The state at the end of the step under way, as the reference shows it.
    double speedRpm() const;         // signed, CW positive
    double angle() const { return shown().theta; }   // shaft angle in rad
    double current(int phase) const { return shown().i[phase]; }
    double torque() const { return shown().torque; }
    int hallPattern() const { return hall_; }
    // Up to the step under way.
    PhaseMeter& meter();

    // Connects the Hall outputs (sensor 0 = A) and reports their levels at once.
    void connectHall(std::function<void(int sensor, bool level)> output);
    // A gate input or the load is about to change: the steps that have not
    // begun are worked out again once it has; a motor at rest steps again.
    void wake();
    // The gates' timing is about to change (the timers' clock): the steps that
    // have not begun are worked out again once it has.
    void replan();

    // Either model's steps give the same state: a checkpoint of one runs on in the other.
    void serialize(Archive& a);
private:
    struct State {
        double i[3] = {};
        double omega = 0;            // rad/s
        double theta = 0;            // rad
        double torque = 0;
        double electrical = 0;       // degrees: theta times the pole pairs
        long sector = 0;             // of `electrical`, counted from the first boundary
    };
    // A step worked out ahead: from `from` for one step, the state at its end.
    struct Ahead {
        Ticks from;
        State end;
        bool turning, rests, driven;   // driven: some switch on in the step
    };

    void place(State& s) const;
    Ticks span() const { return span_; }
    void step();
    void referenceStep();
    void advance(Ahead& a, const State& s, Ticks from, const Bridge::Drive& drive) const;
    void solveCurrents(State& s, const Bridge::Drive& drive, const double emf[3]) const;
    void moveRotor(State& s, double h) const;
    Ticks crossing(const State& before, const State& after, Ticks from, bool quadratic) const;
    void setHall(int pattern);
    void hallDue();
    // The event model's run of steps.
    void workAhead();
    void fold(Ticks upTo, bool through);
    void dropFrom(Ticks t);
    void armHall(size_t fromStep);
    const State& shown() const;

    Clock& clock_;
    Bridge& bridge_;
    Parameters p_;
    Ticks span_;                     // of a step
    double h_, hOverL_, damping_;    // the step in s, h / L, 1 + h R / L
    Clock::Event stepEvent_;
    Clock::Event hallEvent_;
    std::function<void(int, bool)> hallOutput_;
    PhaseMeter meter_;

    MotorModel model_ = MotorModel::Event;
    State s_;                        // at the end of the last step taken (folded, in the event model)
    std::vector<Ahead> ahead_;       // the event model's run; the first `folded_` are taken
    std::optional<Bridge::Windows> drive_;   // the runs' drive, kept from run to run until a replan
    size_t folded_ = 0, hallStep_ = 0;
    double load_ = 0;
    int hall_ = 0;
    int pendingHall_ = 0;
    bool resting_ = true;
};

}  // namespace sim
