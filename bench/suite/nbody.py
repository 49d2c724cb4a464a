# n-body, as nbody.zm does it. Each body is [x, y, z, vx, vy, vz, mass].
import sys
from math import sqrt

n = int(sys.argv[1]) if len(sys.argv) > 1 else 100_000
pi = 3.141592653589793
solar_mass = 4 * pi * pi
days = 365.24
bodies = [
    [0, 0, 0, 0, 0, 0, solar_mass],
    [4.84143144246472090e+00, -1.16032004402742839e+00, -1.03622044471123109e-01,
     1.66007664274403694e-03 * days, 7.69901118419740425e-03 * days,
     -6.90460016972063023e-05 * days, 9.54791938424326609e-04 * solar_mass],
    [8.34336671824457987e+00, 4.12479856412430479e+00, -4.03523417114321381e-01,
     -2.76742510726862411e-03 * days, 4.99852801234917238e-03 * days,
     2.30417297573763929e-05 * days, 2.85885980666130812e-04 * solar_mass],
    [1.28943695621391310e+01, -1.51111514016986312e+01, -2.23307578892655734e-01,
     2.96460137564761618e-03 * days, 2.37847173959480950e-03 * days,
     -2.96589568540237556e-05 * days, 4.36624404335156298e-05 * solar_mass],
    [1.53796971148509165e+01, -2.59193146099879641e+01, 1.79258772950371181e-01,
     2.68067772490389322e-03 * days, 1.62824170038242295e-03 * days,
     -9.51592254519715870e-05 * days, 5.15138902046611451e-05 * solar_mass],
]


def offset_momentum():
    px = py = pz = 0
    for b in bodies:
        px += b[3] * b[6]
        py += b[4] * b[6]
        pz += b[5] * b[6]
    sun = bodies[0]
    sun[3] = -px / solar_mass
    sun[4] = -py / solar_mass
    sun[5] = -pz / solar_mass


def energy():
    e = 0
    nb = len(bodies)
    for i in range(nb):
        b = bodies[i]
        e += 0.5 * b[6] * (b[3] * b[3] + b[4] * b[4] + b[5] * b[5])
        for j in range(i + 1, nb):
            b2 = bodies[j]
            dx = b[0] - b2[0]
            dy = b[1] - b2[1]
            dz = b[2] - b2[2]
            e -= b[6] * b2[6] / sqrt(dx * dx + dy * dy + dz * dz)
    return e


def advance(dt):
    nb = len(bodies)
    for i in range(nb):
        b = bodies[i]
        for j in range(i + 1, nb):
            b2 = bodies[j]
            dx = b[0] - b2[0]
            dy = b[1] - b2[1]
            dz = b[2] - b2[2]
            d2 = dx * dx + dy * dy + dz * dz
            mag = dt / (d2 * sqrt(d2))
            bm = b[6] * mag
            b2m = b2[6] * mag
            b[3] -= dx * b2m
            b[4] -= dy * b2m
            b[5] -= dz * b2m
            b2[3] += dx * bm
            b2[4] += dy * bm
            b2[5] += dz * bm
    for b in bodies:
        b[0] += dt * b[3]
        b[1] += dt * b[4]
        b[2] += dt * b[5]


offset_momentum()
print("%.9f" % energy())
for _ in range(n):
    advance(0.01)
print("%.9f" % energy())
