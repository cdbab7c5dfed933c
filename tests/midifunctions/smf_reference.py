#!/usr/bin/env python3
"""Reference side of the MIDI file tests, on mido.

write DIR      writes the fixture files into DIR and prints their names
notes FILE     prints what mido reads from FILE, in song units: one line per note
               "N channel note velocity start length" (ticks of 1/960 quarter from bar 1) and
               one line per tempo "T start tempo" (beats per minute x 10,000)
big FILE N T   writes a format 1 file of N events over T tracks (for the benchmark)
read FILE      reads FILE and prints the number of messages
long FILE      writes a format 1 file of 260 bars at 480 per quarter, with a note held across
               the start of bar 201 and conductor events behind it
events FILE    prints every event mido reads from FILE, one line "track tick message", sorted,
               leaving out the names, channel prefix, SMPTE offset and end of track that an
               export adds or drops
smpte FILE RATE ORDER
               writes a format 1 file whose conductor track has the SMPTE offset 01:02:03:04.50
               at RATE frames per second, before the tempo (ORDER "first"), behind it ("after")
               or with no tempo at all ("alone"), and a track of four notes
offsets FILE   prints each SMPTE offset of FILE: "tick rate hours minutes seconds frames sub"
midbar FILE    writes a format 1 file at 480 per quarter whose time signatures change in the
               middle of bars (3/4 on the third beat of bar 2, 6/8 halfway into bar 5) and two
               ticks before a bar line (2/4), with a note on every quarter
signatures FILE
               prints each time signature of FILE: "tick numerator denominator"
toolong FILE   writes a format 1 file at 96 per quarter that goes on behind the last position a
               song holds (file tick 828083): a note in each of bars 2150 to 2160, a note held
               across the last position, a controller, a tempo and a whole track behind it
"""
import sys
import mido


def song_ticks(tick, division):
    return tick * 960 // division


def microseconds(v):
    return (600000000000 + v // 2) // v


def tempo_value(us):
    # Nearest; off the 1 and 99 remainders only when the microseconds written back stay the same.
    v = (600000000000 + us // 2) // us
    s = v
    if v % 100 == 1:
        s = v - 1
    elif v % 100 == 99:
        s = v + 1
    return s if microseconds(s) == microseconds(v) else v


def notes(path):
    f = mido.MidiFile(path)
    d = f.ticks_per_beat
    out = []
    tempos = []
    for track in f.tracks:
        tick = 0
        pending = []  # open notes in order
        for msg in track:
            tick += msg.time
            if msg.type == 'set_tempo':
                tempos.append((song_ticks(tick, d), tempo_value(msg.tempo)))
            elif msg.type == 'note_on' and msg.velocity > 0:
                pending.append([msg.channel, msg.note, msg.velocity, tick])
            elif msg.type in ('note_off', 'note_on'):
                for p in pending:
                    if p[0] == msg.channel and p[1] == msg.note:
                        start = song_ticks(p[3], d)
                        length = max(song_ticks(tick, d) - start, 1)
                        out.append((p[0], p[1], p[2], start, length))
                        pending.remove(p)
                        break
    tempos.sort(key=lambda t: t[0])
    last = None
    kept = []
    for t in tempos:
        if t[1] != last:
            kept.append(t)
            last = t[1]
    if not kept:
        kept = [(0, 1200000)]
    for n in sorted(out):
        print('N %d %d %d %d %d' % n)
    for t in kept:
        print('T %d %d' % t)


def write(folder):
    files = []

    # Format 1, 96 per quarter: a conductor track with tempo changes, two instruments.
    f = mido.MidiFile(type=1, ticks_per_beat=96)
    c = mido.MidiTrack()
    c.append(mido.MetaMessage('set_tempo', tempo=500000, time=0))
    c.append(mido.MetaMessage('time_signature', numerator=3, denominator=4, time=0))
    c.append(mido.MetaMessage('set_tempo', tempo=400000, time=288))
    c.append(mido.MetaMessage('set_tempo', tempo=750000, time=576))
    f.tracks.append(c)
    for ch, base in ((0, 60), (9, 36)):
        t = mido.MidiTrack()
        t.append(mido.MetaMessage('track_name', name='Part %d' % ch, time=0))
        for i in range(24):
            t.append(mido.Message('note_on', channel=ch, note=base + i % 12, velocity=40 + i, time=0 if i == 0 else 24))
            t.append(mido.Message('note_off', channel=ch, note=base + i % 12, velocity=64, time=48))
        f.tracks.append(t)
    files.append('f1_d96.mid')
    f.save(folder + '/' + files[-1])

    # Format 0, 480 per quarter, several channels, overlapping notes, bends and a SysEx.
    f = mido.MidiFile(type=0, ticks_per_beat=480)
    t = mido.MidiTrack()
    t.append(mido.MetaMessage('set_tempo', tempo=600000, time=0))
    t.append(mido.Message('sysex', data=[0x7E, 0x7F, 0x09, 0x01], time=0))
    for i in range(30):
        ch = i % 3
        t.append(mido.Message('note_on', channel=ch, note=50 + i, velocity=100, time=120))
        t.append(mido.Message('pitchwheel', channel=ch, pitch=100 * i - 1000, time=10))
        t.append(mido.Message('note_on', channel=ch, note=50 + i, velocity=0, time=200 + i))
    f.tracks.append(t)
    files.append('f0_d480.mid')
    f.save(folder + '/' + files[-1])

    # Format 1, 7 per quarter: positions that do not divide evenly.
    f = mido.MidiFile(type=1, ticks_per_beat=7)
    t = mido.MidiTrack()
    for i in range(20):
        t.append(mido.Message('note_on', channel=4, note=70, velocity=90, time=1 + i % 3))
        t.append(mido.Message('note_off', channel=4, note=70, velocity=0, time=2))
    f.tracks.append(t)
    files.append('f1_d7.mid')
    f.save(folder + '/' + files[-1])

    # Format 1, 384 per quarter, with a tempo on a later track.
    f = mido.MidiFile(type=1, ticks_per_beat=384)
    a = mido.MidiTrack()
    b = mido.MidiTrack()
    for i in range(16):
        a.append(mido.Message('note_on', channel=1, note=64, velocity=80, time=96))
        a.append(mido.Message('note_off', channel=1, note=64, velocity=20, time=96))
    b.append(mido.MetaMessage('set_tempo', tempo=545455, time=768))
    b.append(mido.Message('note_on', channel=2, note=40, velocity=1, time=0))
    b.append(mido.Message('note_off', channel=2, note=40, velocity=0, time=1536))
    f.tracks.extend([a, b])
    files.append('f1_d384.mid')
    f.save(folder + '/' + files[-1])

    for name in files:
        print(name)


def big(path, events, tracks):
    f = mido.MidiFile(type=1, ticks_per_beat=480)
    per_track = events // tracks
    for k in range(tracks):
        t = mido.MidiTrack()
        ch = k % 16
        for i in range(per_track // 2):
            t.append(mido.Message('note_on', channel=ch, note=36 + i % 60, velocity=100, time=60))
            t.append(mido.Message('note_off', channel=ch, note=36 + i % 60, velocity=0, time=60))
        f.tracks.append(t)
    f.save(path)


def long_file(path):
    bar = 1920
    f = mido.MidiFile(type=1, ticks_per_beat=480)
    c = mido.MidiTrack()
    conductor = [
        (0, mido.MetaMessage('set_tempo', tempo=500000)),
        (0, mido.MetaMessage('time_signature', numerator=4, denominator=4)),
        (0, mido.MetaMessage('key_signature', key='C')),
        (119 * bar, mido.MetaMessage('set_tempo', tempo=666667)),
        (229 * bar, mido.MetaMessage('set_tempo', tempo=428571)),
        (239 * bar, mido.MetaMessage('key_signature', key='Em')),
    ]
    f.tracks.append(timed(c, conductor))
    events = [(0, mido.Message('program_change', channel=0, program=5)),
              (2 * bar, mido.Message('sysex', data=[0x7E, 0x7F])),
              (3 * bar, mido.Message('sysex', data=[1, 2, 3, 4, 5, 6, 7, 8])),
              (249 * bar, mido.Message('sysex', data=[0x41, 0x10, 0x42, 0x12, 0x40])),
              (5 * bar + 240, mido.Message('aftertouch', channel=0, value=33)),
              (6 * bar + 240, mido.Message('polytouch', channel=0, note=40, value=44))]
    for i in range(260):
        t = i * bar
        events.append((t, mido.Message('note_on', channel=0, note=36 + i % 48, velocity=1 + i % 127)))
        events.append((t + 960, mido.Message('note_off', channel=0, note=36 + i % 48, velocity=64)))
        events.append((t + 480, mido.Message('control_change', channel=0, control=7, value=i % 128)))
        if i % 10 == 0:
            events.append((t + 1440, mido.Message('pitchwheel', channel=0, pitch=40 * i - 5000)))
    # Held from the third beat of bar 200 to the third beat of bar 201.
    events.append((199 * bar + 960, mido.Message('note_on', channel=0, note=90, velocity=99)))
    events.append((200 * bar + 960, mido.Message('note_off', channel=0, note=90, velocity=10)))
    a = timed(mido.MidiTrack(), events)
    a.insert(0, mido.MetaMessage('track_name', name='Long', time=0))
    f.tracks.append(a)
    drums = []
    for i in range(0, 260, 2):
        drums.append((i * bar + 240, mido.Message('note_on', channel=9, note=36, velocity=100)))
        drums.append((i * bar + 360, mido.Message('note_on', channel=9, note=36, velocity=0)))
    f.tracks.append(timed(mido.MidiTrack(), drums))
    f.save(path)


def timed(track, events):
    now = 0
    for at, msg in sorted(events, key=lambda e: e[0]):
        track.append(msg.copy(time=at - now))
        now = at
    return track


LEFT_OUT = {'track_name', 'instrument_name', 'channel_prefix', 'smpte_offset', 'end_of_track'}


def events(path):
    f = mido.MidiFile(path)
    lines = []
    for k, track in enumerate(f.tracks):
        tick = 0
        for msg in track:
            tick += msg.time
            if msg.type in LEFT_OUT:
                continue
            lines.append('%d %d %s' % (k, tick, msg.copy(time=0)))
    for line in sorted(lines):
        print(line)


def smpte(path, rate, order):
    f = mido.MidiFile(type=1, ticks_per_beat=480)
    c = mido.MidiTrack()
    offset = mido.MetaMessage('smpte_offset', frame_rate=float(rate) if '.' in rate else int(rate),
                              hours=1, minutes=2, seconds=3, frames=4, sub_frames=50)
    tempo = mido.MetaMessage('set_tempo', tempo=500000)
    c.extend({'first': [offset, tempo], 'after': [tempo, offset], 'alone': [offset]}[order])
    f.tracks.append(c)
    t = mido.MidiTrack()
    for i in range(4):
        t.append(mido.Message('note_on', channel=0, note=60 + i, velocity=90, time=0))
        t.append(mido.Message('note_off', channel=0, note=60 + i, velocity=0, time=480))
    f.tracks.append(t)
    f.save(path)


def offsets(path):
    for track in mido.MidiFile(path).tracks:
        tick = 0
        for msg in track:
            tick += msg.time
            if msg.type == 'smpte_offset':
                print(tick, msg.frame_rate, msg.hours, msg.minutes, msg.seconds, msg.frames, msg.sub_frames)


def midbar(path):
    f = mido.MidiFile(type=1, ticks_per_beat=480)
    c = [(0, mido.MetaMessage('time_signature', numerator=4, denominator=4)),
         (2880, mido.MetaMessage('time_signature', numerator=3, denominator=4)),
         (6480, mido.MetaMessage('time_signature', numerator=6, denominator=8)),
         (7918, mido.MetaMessage('time_signature', numerator=2, denominator=4))]
    f.tracks.append(timed(mido.MidiTrack(), c))
    notes = []
    for i in range(20):
        notes.append((480 * i, mido.Message('note_on', channel=0, note=60, velocity=90)))
        notes.append((480 * i + 240, mido.Message('note_off', channel=0, note=60, velocity=0)))
    f.tracks.append(timed(mido.MidiTrack(), notes))
    f.save(path)


def signatures(path):
    for track in mido.MidiFile(path).tracks:
        tick = 0
        for msg in track:
            tick += msg.time
            if msg.type == 'time_signature':
                print(tick, msg.numerator, msg.denominator)


def too_long(path):
    bar = 384
    f = mido.MidiFile(type=1, ticks_per_beat=96)
    f.tracks.append(timed(mido.MidiTrack(), [(0, mido.MetaMessage('set_tempo', tempo=500000)),
                                             (2100 * bar, mido.MetaMessage('set_tempo', tempo=400000)),
                                             (2200 * bar, mido.MetaMessage('set_tempo', tempo=600000))]))
    events = []
    for k in range(2150, 2161):
        events.append(((k - 1) * bar, mido.Message('note_on', channel=0, note=60, velocity=80)))
        events.append(((k - 1) * bar + 96, mido.Message('note_off', channel=0, note=60, velocity=0)))
    events.append((828000, mido.Message('note_on', channel=0, note=72, velocity=70)))
    events.append((828100, mido.Message('note_off', channel=0, note=72, velocity=0)))
    events.append((828500, mido.Message('control_change', channel=0, control=7, value=90)))
    a = timed(mido.MidiTrack(), events)
    a.insert(0, mido.MetaMessage('track_name', name='Late', time=0))
    f.tracks.append(a)
    f.tracks.append(timed(mido.MidiTrack(), [(900000, mido.Message('note_on', channel=1, note=50, velocity=60)),
                                             (900096, mido.Message('note_off', channel=1, note=50))]))
    f.save(path)


def read(path):
    f = mido.MidiFile(path)
    print(sum(len(t) for t in f.tracks))


if __name__ == '__main__':
    cmd = sys.argv[1]
    if cmd == 'write':
        write(sys.argv[2])
    elif cmd == 'notes':
        notes(sys.argv[2])
    elif cmd == 'big':
        big(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
    elif cmd == 'read':
        read(sys.argv[2])
    elif cmd == 'long':
        long_file(sys.argv[2])
    elif cmd == 'events':
        events(sys.argv[2])
    elif cmd == 'smpte':
        smpte(sys.argv[2], sys.argv[3], sys.argv[4])
    elif cmd == 'offsets':
        offsets(sys.argv[2])
    elif cmd == 'midbar':
        midbar(sys.argv[2])
    elif cmd == 'signatures':
        signatures(sys.argv[2])
    elif cmd == 'toolong':
        too_long(sys.argv[2])
