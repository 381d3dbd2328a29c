# scheduler: a task-scheduler simulation (idle, worker, handler and device tasks passing
# packets), objects with state and method calls through a two-level class hierarchy.
ID_IDLE, ID_WORKER, ID_HANDLER_A, ID_HANDLER_B, ID_DEVICE_A, ID_DEVICE_B = 1, 2, 3, 4, 5, 6
KIND_DEVICE, KIND_WORK = 0, 1


class Packet:
    def __init__(self, link, id, kind):
        self.link = link
        self.id = id
        self.kind = kind
        self.a1 = 0
        self.a2 = [0, 0, 0, 0]

    # Appends this packet to the end of queue; answers the queue's head.
    def add_to(self, queue):
        self.link = None
        if queue is None:
            return self
        p = queue
        while p.link is not None:
            p = p.link
        p.link = self
        return queue


class Task:
    def __init__(self, sched, id, pri, queue, waiting):
        self.sched, self.id, self.pri, self.queue = sched, id, pri, queue
        self.pending = queue is not None
        self.waiting = waiting
        self.holding = False
        self.link = sched.list
        sched.list = self
        sched.tasks[id] = self

    def blocked(self):
        return self.holding or (self.waiting and not self.pending)

    # A packet arrives for this task while task runs; answers the task to run next.
    def take(self, task, packet):
        if self.queue is None:
            self.queue = packet
            self.pending = True
            if self.pri > task.pri:
                return self
        else:
            self.queue = packet.add_to(self.queue)
        return task


class Idle(Task):
    def __init__(self, sched, count):
        self.v1 = 1
        self.count = count
        Task.__init__(self, sched, ID_IDLE, 0, None, False)

    def run(self, packet):
        s = self.sched
        self.count = self.count - 1
        if self.count == 0:
            return s.hold()
        if self.v1 % 2 == 0:
            self.v1 = self.v1 // 2
            return s.release(ID_DEVICE_A)
        self.v1 = (self.v1 // 2) ^ 0xD008
        return s.release(ID_DEVICE_B)


class Worker(Task):
    def __init__(self, sched, queue):
        self.dest = ID_HANDLER_A
        self.count = 0
        Task.__init__(self, sched, ID_WORKER, 1000, queue, True)

    def run(self, packet):
        s = self.sched
        if packet is None:
            return s.wait()
        if self.dest == ID_HANDLER_A:
            self.dest = ID_HANDLER_B
        else:
            self.dest = ID_HANDLER_A
        packet.id = self.dest
        packet.a1 = 0
        a2 = packet.a2
        for i in range(4):
            self.count = self.count + 1
            if self.count > 26:
                self.count = 1
            a2[i] = self.count
        return s.send(packet)


class Handler(Task):
    def __init__(self, sched, id, pri, queue):
        self.work = None
        self.devices = None
        Task.__init__(self, sched, id, pri, queue, True)

    def run(self, packet):
        s = self.sched
        if packet is not None:
            if packet.kind == KIND_WORK:
                self.work = packet.add_to(self.work)
            else:
                self.devices = packet.add_to(self.devices)
        work = self.work
        if work is not None:
            count = work.a1
            if count < 4:
                v = self.devices
                if v is not None:
                    self.devices = v.link
                    v.a1 = work.a2[count]
                    work.a1 = count + 1
                    return s.send(v)
            else:
                self.work = work.link
                return s.send(work)
        return s.wait()


class Device(Task):
    def __init__(self, sched, id, pri):
        self.held = None
        Task.__init__(self, sched, id, pri, None, True)

    def run(self, packet):
        s = self.sched
        if packet is None:
            v = self.held
            if v is None:
                return s.wait()
            self.held = None
            return s.send(v)
        self.held = packet
        s.chars = s.chars + packet.a1
        return s.hold()


class Sched:
    def __init__(self):
        self.list = None
        self.tasks = [None] * 7
        self.current = None
        self.sends = 0
        self.holds = 0
        self.chars = 0

    def release(self, id):
        t = self.tasks[id]
        t.holding = False
        if t.pri > self.current.pri:
            return t
        return self.current

    def hold(self):
        self.holds = self.holds + 1
        self.current.holding = True
        return self.current.link

    def wait(self):
        self.current.waiting = True
        return self.current

    def send(self, packet):
        t = self.tasks[packet.id]
        self.sends = self.sends + 1
        packet.link = None
        packet.id = self.current.id
        return t.take(self.current, packet)

    def run(self):
        t = self.list
        while t is not None:
            if t.blocked():
                t = t.link
            else:
                self.current = t
                packet = None
                if t.waiting:
                    packet = t.queue
                    t.queue = packet.link
                    t.pending = t.queue is not None
                    t.waiting = False
                t = t.run(packet)


def simulate(count):
    s = Sched()
    Idle(s, count)
    q = Packet(None, ID_WORKER, KIND_WORK)
    q = Packet(q, ID_WORKER, KIND_WORK)
    Worker(s, q)
    q = None
    for i in range(3):
        q = Packet(q, ID_DEVICE_A, KIND_DEVICE)
    Handler(s, ID_HANDLER_A, 2000, q)
    q = None
    for i in range(3):
        q = Packet(q, ID_DEVICE_B, KIND_DEVICE)
    Handler(s, ID_HANDLER_B, 3000, q)
    Device(s, ID_DEVICE_A, 4000)
    Device(s, ID_DEVICE_B, 5000)
    s.run()
    return s.sends, s.holds, s.chars


def main():
    sends, holds, chars = 0, 0, 0
    for round in range(40):
        a, b, c = simulate(10000)
        sends, holds, chars = sends + a, holds + b, chars + c
    print(sends, holds, chars)


main()
