# components: a component system as game scripts write one: thousands of entities made of
# small component objects (vectors with arithmetic through operator methods, a body, health
# with methods, poison, a lifetime), systems walking the entities every frame, entities that
# die and are replaced, and a spatial grid rebuilt every few frames.
import math

SIZE = 256

seed = 42


def rand(n):
    global seed
    seed = (seed * 1103515245 + 12345) % 2147483648
    return seed % n


def frand():
    return rand(10000) / 10000


class Vec3:
    def __init__(self, x, y, z):
        self.x = x
        self.y = y
        self.z = z

    def __add__(a, b):
        return Vec3(a.x + b.x, a.y + b.y, a.z + b.z)

    def __sub__(a, b):
        return Vec3(a.x - b.x, a.y - b.y, a.z - b.z)

    def __mul__(a, s):
        return Vec3(a.x * s, a.y * s, a.z * s)

    def length2(self):
        return self.x * self.x + self.y * self.y + self.z * self.z


class Health:
    def __init__(self, max):
        self.hp = max
        self.max = max

    def hurt(self, n):
        self.hp = self.hp - n
        if self.hp < 0:
            self.hp = 0

    def heal(self, n):
        self.hp = self.hp + n
        if self.hp > self.max:
            self.hp = self.max

    def dead(self):
        return self.hp <= 0


class Transform:
    def __init__(self, pos):
        self.pos = pos


class Body:
    def __init__(self, vel):
        self.vel = vel


class Lifetime:
    def __init__(self, limit):
        self.age = 0.0
        self.limit = limit


class Poison:
    def __init__(self, rate, ticks):
        self.rate = rate
        self.ticks = ticks


class Entity:
    def __init__(self, id, transform, body, health, lifetime):
        self.id = id
        self.transform = transform
        self.body = body
        self.health = health
        self.lifetime = lifetime
        self.poison = None


class World:
    def __init__(self):
        self.entities = []
        self.next_id = 0
        self.born = 0
        self.died = 0
        self.bounces = 0

    def spawn(self):
        self.next_id = self.next_id + 1
        e = Entity(self.next_id,
                   Transform(Vec3(frand() * SIZE, frand() * 64, frand() * SIZE)),
                   Body(Vec3(frand() * 8 - 4, frand() * 8, frand() * 8 - 4)),
                   Health(50 + rand(51)),
                   Lifetime(2 + rand(8)))
        if rand(4) == 0:
            e.poison = Poison(1 + rand(3), 20 + rand(40))
        self.entities.append(e)
        self.born = self.born + 1
        return e


GRAVITY = Vec3(0, -9.8, 0)


def gravity(w, dt):
    g = GRAVITY * dt
    for e in w.entities:
        b = e.body
        b.vel = b.vel + g


def movement(w, dt):
    for e in w.entities:
        b, t = e.body, e.transform
        v = b.vel
        p = t.pos + v * dt
        if p.y < 0:
            p = Vec3(p.x, -p.y, p.z)
            v = Vec3(v.x * 0.9, -v.y * 0.7, v.z * 0.9)
            w.bounces = w.bounces + 1
        if p.x < 0 or p.x > SIZE:
            v = Vec3(-v.x, v.y, v.z)
        if p.z < 0 or p.z > SIZE:
            v = Vec3(v.x, v.y, -v.z)
        b.vel = v
        t.pos = p


def poison(w):
    for e in w.entities:
        p = e.poison
        if p:
            e.health.hurt(p.rate)
            p.ticks = p.ticks - 1
            if p.ticks == 0:
                e.poison = None
        elif e.id % 3 == 0:
            e.health.heal(1)


# Drops the entities whose time is up or whose health is gone, each replaced by a new one.
def lifetime(w, dt):
    lst = w.entities
    for i in range(len(lst) - 1, -1, -1):
        e = lst[i]
        l = e.lifetime
        l.age = l.age + dt
        if l.age >= l.limit or e.health.dead():
            lst[i] = lst[-1]
            lst.pop()
            w.died = w.died + 1
            w.spawn()


# The most entities in one 16 by 16 cell of the ground.
def grid(w):
    cells = {}
    most = 0
    for e in w.entities:
        p = e.transform.pos
        key = math.floor(p.x / 16) * 1000 + math.floor(p.z / 16)
        n = cells.get(key, 0) + 1
        cells[key] = n
        if n > most:
            most = n
    return most


def near(w, centre, radius):
    r2, count = radius * radius, 0
    for e in w.entities:
        if (e.transform.pos - centre).length2() < r2:
            count = count + 1
    return count


def run(count, frames):
    w = World()
    for i in range(count):
        w.spawn()
    dt = 1 / 30
    crowd, seen = 0, 0
    for f in range(1, frames + 1):
        gravity(w, dt)
        movement(w, dt)
        poison(w)
        lifetime(w, dt)
        if f % 4 == 0:
            crowd = crowd + grid(w)
        seen = seen + near(w, Vec3(128 + (f % 64), 0, 128), 40)
    total = 0.0
    for e in w.entities:
        p = e.transform.pos
        total = total + p.x + p.y + p.z + e.health.hp
    print(w.born, w.died, w.bounces, crowd, seen, "%.6f" % total)


run(3000, 300)
