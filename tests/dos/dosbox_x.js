#!/usr/bin/env node
// One headless DOSBox-X session (the WebAssembly build in the npm package
// `emulators`) for tests/dos/dosbox_x.py, which prepares everything: this
// script only boots the emulator, watches it and reads its files back.
//
//   node dosbox_x.js < JOB.json  > RESULT.json (one line)
//
// The job:
//   emulators  folder holding node_modules/emulators
//   conf       the dosbox.conf text, [autoexec] included
//   files      [[DOS path with "/", host path]]  placed on drive C:
//   texts      [[DOS path, base64 contents]]     likewise (RUN.BAT, KEYS.DAT)
//   read       [DOS paths] read back after the run (missing ones give null)
//   marks      {name: text}: the sample count at which each text first
//              reaches the console (a batch file's ECHO, redirected or not,
//              passes through the console hook in step with the sound)
//   done       the mark that ends the session
//   timeout_s  wall-clock limit of the session, the boot included
//   tail_ms    how long to take sound in after the end mark
//   stall_ms   a gap between two sound pushes longer than this is a host stall
//   audio      host path of a WAV to write (16-bit mono at the mixer rate), or
//              absent
//
// The result: {timed_out, seconds, marks: {name: samples}, rate, samples,
// stalls: [[samples, ms]], files: {path: base64 or null}, messages: [...]},
// or {crash: text} when the emulator itself trapped (a WebAssembly trap or
// any other exception thrown inside it), which is no fault of the program.

"use strict";
const fs = require("fs");
const path = require("path");

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function answer(obj, code) {
    // a pipe takes 64 KiB at a time: leave only once all of it is written
    process.stdout.write(JSON.stringify(obj) + "\n", () => process.exit(code));
}

function wavBytes(floats, rate) {
    const n = floats.length;
    const buf = Buffer.alloc(44 + n * 2);
    buf.write("RIFF", 0);
    buf.writeUInt32LE(36 + n * 2, 4);
    buf.write("WAVE", 8);
    buf.write("fmt ", 12);
    buf.writeUInt32LE(16, 16);
    buf.writeUInt16LE(1, 20); // PCM
    buf.writeUInt16LE(1, 22); // mono: the emulator mixes down
    buf.writeUInt32LE(rate, 24);
    buf.writeUInt32LE(rate * 2, 28);
    buf.writeUInt16LE(2, 32);
    buf.writeUInt16LE(16, 34);
    buf.write("data", 36);
    buf.writeUInt32LE(n * 2, 40);
    for (let i = 0; i < n; i++) {
        const v = Math.max(-1, Math.min(1, floats[i]));
        buf.writeInt16LE(Math.round(v * 32767), 44 + i * 2);
    }
    return buf;
}

async function session(job) {
    const dist = path.join(job.emulators, "node_modules", "emulators", "dist");
    require(path.join(dist, "emulators.js"));
    const emulators = global.emulators;
    emulators.pathPrefix = dist + "/";

    const init = [job.conf];
    for (const [dos, host] of job.files) init.push({ path: dos, contents: new Uint8Array(fs.readFileSync(host)) });
    for (const [dos, b64] of job.texts) init.push({ path: dos, contents: new Uint8Array(Buffer.from(b64, "base64")) });

    const result = {
        timed_out: false, seconds: 0, marks: {}, rate: 0, samples: 0, stalls: [], files: {}, messages: [],
    };
    const chunks = [];
    let samples = 0;
    let tail = "";
    let lastPush = 0;
    const started = Date.now();
    const ci = await emulators.dosboxXNode(init);
    const console = [];
    ci.events().onStdout((text) => {
        if (job.console) console.push(text);
        tail = (tail + text).slice(-256);
        for (const [name, mark] of Object.entries(job.marks)) {
            if (!(name in result.marks) && tail.includes(mark)) result.marks[name] = samples;
        }
    });
    ci.events().onMessage((type, ...args) => {
        const text = args.map(String).join(" ");
        if (type !== "log" && !text.startsWith("[LOG_")) result.messages.push(type + ": " + text);
    });
    ci.events().onSoundPush((pushed) => {
        const now = Date.now();
        if (lastPush && now - lastPush > job.stall_ms) result.stalls.push([samples, now - lastPush]);
        lastPush = now;
        if (job.audio) chunks.push(pushed);
        samples += pushed.length;
    });

    const deadline = started + job.timeout_s * 1000;
    while (!(job.done in result.marks) && Date.now() < deadline) await sleep(20);
    result.timed_out = !(job.done in result.marks);
    // the sound of the last moments is still on its way: let it arrive
    if (!result.timed_out) await sleep(job.tail_ms);
    result.seconds = (Date.now() - started) / 1000;
    result.samples = samples;
    if (job.console) result.console = console.join("");
    result.rate = ci.soundFrequency();

    // the file system as it stands now, found without regard to case
    const names = new Map();
    const walk = (node, prefix) => {
        for (const child of node.nodes || []) {
            const p = prefix ? prefix + "/" + child.name : child.name;
            if (child.nodes) walk(child, p);
            else names.set(p.toUpperCase(), p);
        }
    };
    walk(await ci.fsTree(), "");
    for (const dos of job.read) {
        const found = names.get(dos.toUpperCase());
        result.files[dos] = found ? Buffer.from(await ci.fsReadFile(found)).toString("base64") : null;
    }
    if (job.audio) {
        const all = new Float32Array(samples);
        let at = 0;
        for (const c of chunks) {
            all.set(c, at);
            at += c.length;
        }
        fs.writeFileSync(job.audio, wavBytes(all, result.rate));
    }
    try {
        await Promise.race([ci.exit(), sleep(2000)]);
    } catch (e) {
        // the session is over either way
    }
    return result;
}

if (require.main === module) {
    // a trap inside the emulator's WebAssembly arrives here, not at the catch
    process.on("uncaughtException", (e) => answer({ crash: String((e && e.stack) || e).slice(0, 2000) }, 3));
    process.on("unhandledRejection", (e) => answer({ crash: String((e && e.stack) || e).slice(0, 2000) }, 3));
    const job = JSON.parse(fs.readFileSync(0, "utf8"));
    session(job).then(
        (result) => answer(result, 0),
        (e) => answer({ error: String((e && e.stack) || e).slice(0, 2000) }, 2),
    );
}
