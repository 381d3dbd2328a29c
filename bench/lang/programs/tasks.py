# tasks: a frame scheduler as game scripts use one: timed tasks are objects of a three-level
# class hierarchy (Task, Actor, kinds of actor), woken from a wheel of frame slots, calling
# each other's methods through their classes; spawners make short-lived projectiles that
# move, hit targets and are dropped.
WHEEL = 64
SIZE = 1000

seed = 12345


def rand(n):
    global seed
    seed = (seed * 1103515245 + 12345) % 2147483648
    return seed % n


class Scheduler:
    def __init__(self):
        self.wheel = [[] for _ in range(WHEEL)]
        self.frame = 0
        self.runs = 0
        self.spawned = 0
        self.live = 0
        self.hits = 0
        self.targets = []

    # Wakes task delay frames from now (1 <= delay < WHEEL).
    def add(self, task, delay):
        self.wheel[(self.frame + delay) % WHEEL].append(task)

    def spawn(self, task, delay):
        self.spawned = self.spawned + 1
        self.live = self.live + 1
        self.add(task, delay)
        return task

    def step(self):
        i = self.frame % WHEEL
        due = self.wheel[i]
        self.wheel[i] = []
        for t in due:
            if t.alive:
                self.runs = self.runs + 1
                t.wakes = t.wakes + 1
                delay = t.update(self)
                if delay:
                    self.add(t, delay)
                else:
                    t.finish(self)
        self.frame = self.frame + 1


class Task:
    def __init__(self, name):
        self.name = name
        self.alive = True
        self.wakes = 0

    def finish(self, s):
        if self.alive:
            self.alive = False
            s.live = s.live - 1


class Actor(Task):
    def __init__(self, name, x, y):
        Task.__init__(self, name)
        self.x, self.y = x, y
        self.hp = 100

    def move_by(self, dx, dy):
        x, y = self.x + dx, self.y + dy
        if x < 0:
            x = 0
        elif x > SIZE:
            x = SIZE
        if y < 0:
            y = 0
        elif y > SIZE:
            y = SIZE
        self.x, self.y = x, y

    def distance2(self, other):
        dx, dy = self.x - other.x, self.y - other.y
        return dx * dx + dy * dy

    # Answers true when the blow took the last of the actor's health.
    def damage(self, n):
        self.hp = self.hp - n
        return self.hp <= 0


class Projectile(Actor):
    def __init__(self, owner, x, y, vx, vy, life):
        Actor.__init__(self, "projectile", x, y)
        self.owner, self.vx, self.vy, self.life = owner, vx, vy, life

    def update(self, s):
        self.move_by(self.vx, self.vy)
        self.life = self.life - 1
        for t in s.targets:
            if self.distance2(t) < 400:
                s.hits = s.hits + 1
                self.owner.credit(1)
                if t.damage(10):
                    t.respawn(s)
                return None
        if self.life <= 0 or self.x == 0 or self.x == SIZE or self.y == 0 or self.y == SIZE:
            return None
        return 1


class Spawner(Actor):
    def __init__(self, x, y, period):
        Actor.__init__(self, "spawner", x, y)
        self.period, self.score, self.fired = period, 0, 0

    def credit(self, n):
        self.score = self.score + n

    def update(self, s):
        self.fired = self.fired + 1
        vx, vy = rand(21) - 10, rand(21) - 10
        if vx == 0 and vy == 0:
            vx = 1
        s.spawn(Projectile(self, self.x, self.y, vx, vy, 30 + rand(60)), 1)
        return self.period


class Target(Actor):
    def __init__(self, x, y):
        Actor.__init__(self, "target", x, y)
        self.deaths = 0

    def respawn(self, s):
        self.deaths = self.deaths + 1
        self.hp = 100
        self.x, self.y = rand(SIZE), rand(SIZE)

    # Heals a little every few frames.
    def update(self, s):
        if self.hp < 100:
            self.hp = self.hp + 1
        return 5


def step_toward(a, b, speed):
    if b > a + speed:
        return speed
    elif b < a - speed:
        return -speed
    return b - a


class Patrol(Actor):
    def __init__(self, x, y, points):
        Actor.__init__(self, "patrol", x, y)
        self.points, self.next, self.laps = points, 0, 0

    def update(self, s):
        pt = self.points[self.next]
        self.move_by(step_toward(self.x, pt["x"], 7), step_toward(self.y, pt["y"], 7))
        if self.x == pt["x"] and self.y == pt["y"]:
            if self.next == len(self.points) - 1:
                self.next = 0
                self.laps = self.laps + 1
            else:
                self.next = self.next + 1
        return 2


def simulate(frames):
    s = Scheduler()
    spawners, patrols = [], []
    for i in range(60):
        spawners.append(s.spawn(Spawner(rand(SIZE), rand(SIZE), 2 + rand(6)), 1 + rand(8)))
    for i in range(8):
        s.targets.append(s.spawn(Target(rand(SIZE), rand(SIZE)), 1 + rand(5)))
    for i in range(50):
        points = []
        for j in range(4):
            points.append({"x": rand(SIZE), "y": rand(SIZE)})
        patrols.append(s.spawn(Patrol(rand(SIZE), rand(SIZE), points), 1 + rand(2)))
    for f in range(frames):
        s.step()
    score, laps, deaths = 0, 0, 0
    for i, sp in enumerate(spawners, 1):
        score = score + sp.score * i
    for p in patrols:
        laps = laps + p.laps + p.x + p.y
    for i, t in enumerate(s.targets, 1):
        deaths = deaths + t.deaths * i + t.hp
    return s.runs, s.spawned, s.live, s.hits, score, laps, deaths


def main():
    print(*simulate(2000))


main()
