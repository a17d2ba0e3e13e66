#!/usr/bin/env python3
"""Writes the robot's walk, run and crouched-walk clips (content/anims/robot_walk.json,
robot_run.json, robot_crouch_walk.json) so that the planted foot stays put on the street.

Each gait is a foot path relative to the hip joint: during the stance the ankle slides back at
exactly the clip's root-motion speed, on the ground; during the swing it arcs forward, lifted.
Two-bone inverse kinematics in the side plane turns the path into thigh and shin pitches, and the
foot is counter-rotated so the sole stays flat while planted. The upper body (torso sway, head,
arm swing) is written from a few shaping values per gait.

Leg sizes are the robot model's (content/models/robot.json): hip joint 1.23 m above the ground at
rest, thigh 0.58 m, shin 0.5 m to the ankle, ankle 0.15 m above the ground.

Run from the repository root: scripts/robot_gait.py  (then look at the clips in the game);
scripts/robot_gait.py --check prints how far the planted foot slips over the street.
"""
import json
import math
import os
import sys

THIGH, SHIN = 0.58, 0.50          # [m]
REST_HIP = 1.23                   # [m] hip joint above the ground at rest
ANKLE = 0.15                      # [m] ankle above the ground when the foot is flat on it
HIPS_ABOVE_JOINT = 0.12           # [m] the Hips part's origin above the hip joints
KEYS = 40                         # keys per cycle

GAITS = {
    # speed [m/s], length [s] of one cycle (two steps), stance fraction, hip joint height above
    # the ankle plane, its bob, foot lift, torso lean [deg], arm swing [deg], elbow bend [deg]
    "robot_walk": dict(speed=2.0, length=1.2, stance=0.62, hip=0.93, bob=0.035, lift=0.22,
                       lean=4, sway=7, arm=20, elbow=18, twist=4,
                       comment="Heavy walk, 2 m/s: long planted strides, hips dipping at each "
                               "footfall. Left foot down in front at 0, right at the half."),
    "robot_run": dict(speed=5.0, length=0.8, stance=0.42, hip=0.88, bob=0.06, lift=0.42,
                      lean=13, sway=10, arm=40, elbow=80, twist=9,
                      comment="Heavy run, 5 m/s: short flight between footfalls, body leaning "
                              "in, arms pumping. Left foot down in front at 0, right at the half."),
    "robot_crouch_walk": dict(speed=1.0, length=1.3, stance=0.66, hip=0.62, bob=0.02, lift=0.14,
                              lean=18, sway=4, arm=10, elbow=40, twist=3,
                              comment="Crouched walk, 1 m/s: hips low, knees deep, short steps. "
                                      "Left foot down in front at 0, right at the half."),
}


def ease(u):
    return 0.5 - 0.5 * math.cos(math.pi * u)


def foot_path(g, phase):
    """Ankle relative to the hip joint (forward z, down y) at `phase` 0..1 after this foot's
    footfall, and whether it is planted."""
    stride = g["speed"] * g["length"] * g["stance"]  # [m] ankle travel during the stance
    if phase < g["stance"]:
        u = phase / g["stance"]
        return stride / 2 - stride * u, 0.0, True
    u = (phase - g["stance"]) / (1 - g["stance"])
    return -stride / 2 + stride * ease(u), g["lift"] * math.sin(math.pi * u) ** 1.5, False


def hip_height(g, phase):
    # Lowest just after each footfall (two per cycle), highest at mid-stance.
    return g["hip"] + g["bob"] * -math.cos(4 * math.pi * (phase - 0.12))


def leg_ik(dz, drop):
    """Thigh and knee pitch [deg] that put the ankle `dz` ahead and `drop` below the hip joint."""
    d = min(math.hypot(dz, drop), (THIGH + SHIN) * 0.999)
    knee = math.pi - math.acos((THIGH ** 2 + SHIN ** 2 - d * d) / (2 * THIGH * SHIN))
    reach = math.atan2(-dz, drop)  # pitch of the hip-to-ankle line; negative is forward
    alpha = math.acos((THIGH ** 2 + d * d - SHIN ** 2) / (2 * THIGH * d))
    return math.degrees(reach - alpha), math.degrees(knee)


def r(x):
    return round(x, 3)


def clip(name, g):
    T = g["length"]
    tracks = {k: {} for k in ("Hips", "Hips/Torso", "Hips/Torso/Head", "Hips/LegL", "Hips/LegR",
                              "Hips/LegL/ShinL", "Hips/LegR/ShinR", "Hips/LegL/ShinL/FootL",
                              "Hips/LegR/ShinR/FootR", "Hips/Torso/ArmL", "Hips/Torso/ArmR",
                              "Hips/Torso/ArmL/ForearmL", "Hips/Torso/ArmR/ForearmR")}
    keys = {k: [] for k in tracks}
    hips_pos = []
    for i in range(KEYS + 1):
        ph = i / KEYS
        t = r(ph * T)
        h = hip_height(g, ph)
        hips_pos.append([t, 0, r(h + ANKLE - REST_HIP), 0])
        for side, offset in (("L", 0.0), ("R", 0.5)):
            p = (ph - offset) % 1.0
            dz, lift, planted = foot_path(g, p)
            thigh, knee = leg_ik(dz, h - lift)
            # Flat on the ground while planted; toes down a little as the foot leaves.
            toe = 0 if planted else 18 * math.sin(math.pi * (p - g["stance"]) / (1 - g["stance"]))
            foot = -(thigh + knee) + toe
            keys["Hips/Leg" + side].append([t, r(thigh), 0, 0])
            keys["Hips/Leg%s/Shin%s" % (side, side)].append([t, r(knee), 0, 0])
            keys["Hips/Leg%s/Shin%s/Foot%s" % (side, side, side)].append([t, r(foot), 0, 0])
        # Upper body: arms swing against the legs, the torso turns with the leading leg.
        swing = math.cos(2 * math.pi * ph)  # +1 when the left foot is forward
        keys["Hips/Torso"].append([t, g["lean"], r(-g["twist"] * swing), 0])
        keys["Hips/Torso/Head"].append([t, r(-g["lean"] * 0.6), r(g["twist"] * 0.5 * swing), 0])
        keys["Hips"].append([t, 0, r(g["sway"] * 0.5 * swing), r(2 * math.sin(2 * math.pi * ph))])
        keys["Hips/Torso/ArmL"].append([t, r(g["arm"] * swing), 0, -5])
        keys["Hips/Torso/ArmR"].append([t, r(-g["arm"] * swing), 0, 5])
        keys["Hips/Torso/ArmL/ForearmL"].append([t, r(-g["elbow"] - 8 * max(0, -swing)), 0, 0])
        keys["Hips/Torso/ArmR/ForearmR"].append([t, r(-g["elbow"] - 8 * max(0, swing)), 0, 0])
    for k in tracks:
        tracks[k]["rotation"] = keys[k]
    tracks["Hips"]["position"] = hips_pos
    return {
        "comment": g["comment"] + " Written by scripts/robot_gait.py.",
        "length": T,
        "loop": True,
        "interpolation": "smooth",
        "tracks": tracks,
        "rootMotion": {"position": [[0, 0, 0, 0], [T, 0, 0, r(g["speed"] * T)]]},
    }


def write(path, data):
    """One line per channel, so that a diff of a regenerated clip reads track by track."""
    out = ["{"]
    for key in ("comment", "length", "loop", "interpolation"):
        out.append("  %s: %s," % (json.dumps(key), json.dumps(data[key])))
    out.append('  "tracks": {')
    names = list(data["tracks"])
    for n, name in enumerate(names):
        channels = data["tracks"][name]
        body = ",\n".join("      %s: %s" % (json.dumps(c), json.dumps(v)) for c, v in channels.items())
        out.append("    %s: {\n%s\n    }%s" % (json.dumps(name), body, "," if n + 1 < len(names) else ""))
    out.append("  },")
    out.append('  "rootMotion": %s' % json.dumps(data["rootMotion"]))
    out.append("}")
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")


def sample(keys, t, length):
    """A looping track's value at `t`: a cubic through the keys (Catmull-Rom), as "smooth" plays it."""
    n = len(keys) - 1
    i = max(j for j in range(n) if keys[j][0] <= t)
    def key(j):
        return [keys[j % n][0] + length * (j // n)] + keys[j % n][1:]
    p0, p1, p2, p3 = key(i - 1 + n) if i == 0 else key(i - 1), key(i), key(i + 1), key(i + 2)
    if i == 0:
        p0 = [p0[0] - length] + p0[1:]
    u = (t - p1[0]) / (p2[0] - p1[0])
    out = []
    for k in range(1, len(p1)):
        m1 = (p2[k] - p0[k]) / (p2[0] - p0[0]) * (p2[0] - p1[0])
        m2 = (p3[k] - p1[k]) / (p3[0] - p1[0]) * (p2[0] - p1[0])
        out.append((2 * u ** 3 - 3 * u ** 2 + 1) * p1[k] + (u ** 3 - 2 * u ** 2 + u) * m1 +
                   (-2 * u ** 3 + 3 * u ** 2) * p2[k] + (u ** 3 - u ** 2) * m2)
    return out


def check(path):
    """Slip of the planted foot of a written clip [m/s]: the ankle's speed over the street while it
    is on the ground (within 1 cm of its planted height), from the clip's own keys."""
    with open(path) as f:
        c = json.load(f)
    T, tr = c["length"], c["tracks"]
    rm = c["rootMotion"]["position"]
    speed = (rm[-1][3] - rm[0][3]) / (rm[-1][0] - rm[0][0])

    def ankle(t, side):
        hy = REST_HIP + sample(tr["Hips"]["position"], t, T)[1]
        th = math.radians(sample(tr["Hips/Leg" + side]["rotation"], t, T)[0])
        kn = math.radians(sample(tr["Hips/Leg%s/Shin%s" % (side, side)]["rotation"], t, T)[0])
        z = -THIGH * math.sin(th) - SHIN * math.sin(th + kn)
        y = hy - THIGH * math.cos(th) - SHIN * math.cos(th + kn)
        return z, y

    steps, slips = 480, []
    dt = T / steps
    for i in range(steps):
        t = i * dt
        for side in "LR":
            (z0, y0), (z1, _) = ankle(t, side), ankle((t + dt) % T if t + dt < T else t + dt - T, side)
            if y0 < ANKLE + 0.01 and abs(z1 - z0) < 1:
                slips.append(abs((z1 - z0) / dt + speed))
    mean = sum(slips) / len(slips)
    print("%-24s root %.2f m/s  planted-foot slip mean %.3f m/s (%.1f %%), worst %.2f m/s" %
          (os.path.basename(path), speed, mean, 100 * mean / speed, max(slips)))


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "content", "anims")
    if "--check" in sys.argv[1:]:
        for name in GAITS:
            check(os.path.join(root, name + ".json"))
        return
    for name, g in GAITS.items():
        write(os.path.join(root, name + ".json"), clip(name, g))


if __name__ == "__main__":
    main()
