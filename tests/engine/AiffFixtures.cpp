/*
 * Writes audio fixtures and reads AIFF files back by running python3 and sox, so tests can check
 * the engine's AIFF code against a separate implementation. Both directions build one script from
 * the shared Python prelude plus a task-specific body, pass their input through argv and parse
 * what the script prints. The prelude's sox wrapper turns any sox problem into a single line
 * starting "sox ". writeFixtures returns that line as its failure, and readAiffs reports it as a
 * test failure for that file. Each run uses one scratch folder that the script removes at exit.
 */
#include "AiffFixtures.h"

#include <sstream>

#include "support/Python.h"

namespace kivo::test {

namespace {
// The WAV side goes through sox's plain PCM header, which the wave module reads at any width.
const char* const kPrelude = R"(
import atexit, os, shutil, subprocess, sys, tempfile, wave
scratch = tempfile.mkdtemp()
atexit.register(shutil.rmtree, scratch, True)
class SoxFailed(Exception):
    pass
def sox(source, *target):
    try:
        run = subprocess.run(['sox', '-V1', source, '--comment', '', *target], capture_output=True)
    except OSError as e:
        raise SoxFailed('sox cannot be run (scripts/install-deps.sh installs sox): %s' % e)
    if run.returncode != 0:
        raise SoxFailed('sox failed on %s: %s' % (source, run.stderr.decode(errors='replace')))
def report(e):
    print('sox', ' '.join(str(e).split()))
)";

// Why python3 gave no result: python3 itself missing, or the script failing.
::testing::AssertionResult pythonFailed(const char* what) {
    // If pythonImports({}) fails, its result is returned unchanged; otherwise the failure names
    // the python program and the step given in `what`.
    if (auto can = pythonImports({}); !can) return can;
    return ::testing::AssertionFailure() << pythonProgram() << " failed " << what;
}

// Each value is followed by one space, e.g. {1, -2} gives "1 -2 ". The script's split() ignores
// the trailing space, and an empty vector gives an empty field and so no frames.
std::string join(const std::vector<long>& values) {
    std::string text;
    for (long v : values) text += std::to_string(v) + " ";
    return text;
}
}  // namespace

::testing::AssertionResult writeFixtures(const std::vector<AudioFixture>& fixtures) {
    // One line per fixture: path, kind, channels, width, rate, sample count, samples, then
    // marker positions and names; names and paths carry no tabs.
    std::string lines;
    // All fixtures are joined into one argv string that the script splits on newlines and tabs, so
    // these characters must not appear inside paths or marker names.
    for (const auto& f : fixtures) {
        lines += f.path + "\t" + (f.wav ? "wav" : "aiff") + "\t" + std::to_string(f.channels) + "\t" +
                std::to_string(f.sampleWidth) + "\t" + std::to_string(f.rate) + "\t" + join(f.samples);
        // Markers follow as alternating position and name fields, which the script pairs back as
        // marks[2*i] and marks[2*i+1].
        for (const auto& [position, name] : f.markers) lines += "\t" + std::to_string(position) + "\t" + name;
        lines += "\n";
    }
    // The script writes every file as WAV through the wave module, with 8-bit values offset by 128
    // and wider ones as signed little-endian. For AIFF it writes a scratch WAV and has sox convert
    // it. Markers are appended as a MARK chunk: a count, then for each marker a 1-based id, a
    // 4-byte position and a name padded to even length ("a" takes 2 bytes, "loop begin" 12). The
    // FORM size at bytes 4..8 is then rewritten to cover the new chunk.
    const std::string script = std::string(kPrelude) + R"(
def pstring(text):
    return bytes([len(text)]) + text + (b'' if len(text) % 2 else b'\0')
def write(line):
    path, kind, ch, sw, rate, values, *marks = line.split('\t')
    ch, sw, rate = int(ch), int(sw), int(rate)
    # WAV holds 8-bit samples unsigned.
    data = b''.join((int(v) + 128 if sw == 1 else int(v)).to_bytes(sw, 'little', signed=sw != 1) for v in values.split())
    target = path if kind == 'wav' else os.path.join(scratch, 'fixture.wav')
    f = wave.open(target, 'wb')
    f.setnchannels(ch); f.setsampwidth(sw); f.setframerate(rate)
    f.writeframes(data)
    f.close()
    if kind == 'wav':
        return
    sox(target, '-t', 'aiff', path)
    if marks:
        # A marker chunk after the sound data; the FORM size grows with it.
        body = len(marks[::2]).to_bytes(2, 'big') + b''.join(
            (i + 1).to_bytes(2, 'big') + int(marks[2 * i]).to_bytes(4, 'big') + pstring(marks[2 * i + 1].encode())
            for i in range(len(marks) // 2))
        form = bytearray(open(path, 'rb').read())
        form += b'MARK' + len(body).to_bytes(4, 'big') + body
        form[4:8] = (len(form) - 8).to_bytes(4, 'big')
        open(path, 'wb').write(form)
try:
    for line in sys.argv[1].splitlines():
        write(line)
except SoxFailed as e:
    report(e)
)";
    const auto out = runPython(script, {lines});
    if (!out) return pythonFailed("writing the fixtures");
    // The text after "sox " up to the newline becomes the message. With no newline, npos minus 4
    // still reaches the end of the output.
    if (out->starts_with("sox ")) return ::testing::AssertionFailure() << out->substr(4, out->find('\n') - 4);
    return ::testing::AssertionSuccess();
}

// For each path, in order, the script prints "sox <reason>", "fail", or "ok" followed by channels,
// width, rate, frames and marker count. An "ok" is then followed by one "position name" line per
// marker and an "s" line of interleaved samples. The chunk walk steps over 8 header bytes plus the
// size rounded up to even. Each marker takes 7 bytes plus its name, plus a pad byte when the name
// length is even.
std::vector<std::optional<AiffContents>> readAiffs(const std::vector<std::string>& paths) {
    const std::string script = std::string(kPrelude) + R"(
def markers(path):
    data = open(path, 'rb').read()
    if data[:4] != b'FORM' or data[8:12] not in (b'AIFF', b'AIFC'):
        raise ValueError(path)
    found, at = [], 12
    while at + 8 <= len(data):
        size = int.from_bytes(data[at + 4:at + 8], 'big')
        if data[at:at + 4] == b'MARK':
            body, p = data[at + 8:at + 8 + size], 2
            for _ in range(int.from_bytes(body[:2], 'big')):
                length = body[p + 6]
                found.append((int.from_bytes(body[p + 2:p + 6], 'big'), body[p + 7:p + 7 + length]))
                p += 7 + length + (length + 1) % 2
        at += 8 + size + size % 2
    return found
for path in sys.argv[1:]:
    try:
        marks = markers(path)
        converted = os.path.join(scratch, 'read.wav')
        sox(path, '-t', 'wavpcm', converted)
        f = wave.open(converted, 'rb')
        ch, sw, rate, n = f.getnchannels(), f.getsampwidth(), f.getframerate(), f.getnframes()
        data = f.readframes(n)
        f.close()
    except SoxFailed as e:
        report(e)
        continue
    except Exception:
        print('fail')
        continue
    print('ok', ch, sw, rate, n, len(marks))
    for pos, name in marks:
        print(pos, name.rstrip(b'\0').decode())
    values = (int.from_bytes(data[i:i + sw], 'little', signed=sw != 1) for i in range(0, len(data), sw))
    print('s', *((v - 128 if sw == 1 else v) for v in values))
)";
    // Each entry starts as nullopt and is filled only by an "ok" block, so a failed file keeps its
    // own slot and later results stay aligned with paths.
    std::vector<std::optional<AiffContents>> results(paths.size());
    const auto out = runPython(script, paths);
    if (!out) {
        ADD_FAILURE() << pythonFailed("reading the AIFF files").message();
        return results;
    }
    std::istringstream in(*out);
    for (auto& result : results) {
        std::string status;
        in >> status;
        // sox missing or failing is a fault of the test machine, not of the file.
        if (status == "sox") {
            std::string reason;
            std::getline(in >> std::ws, reason);
            ADD_FAILURE() << reason;
        }
        if (status != "ok") continue;
        AiffContents contents;
        int markerCount = 0;
        in >> contents.channels >> contents.sampleWidth >> contents.rate >> contents.frames >> markerCount;
        for (int i = 0; i < markerCount; ++i) {
            int position = 0;
            std::string name;
            in >> position >> std::ws;
            // The name is read to the end of its line, so names with spaces such as "loop begin"
            // stay whole.
            std::getline(in, name);
            contents.markers.emplace_back(position, name);
        }
        std::string tag, line;
        in >> tag;
        // The rest of the "s" line holds every sample; a file with no frames gives an empty line
        // and an empty vector.
        std::getline(in, line);
        std::istringstream values(line);
        long value = 0;
        while (values >> value) contents.samples.push_back(value);
        result = std::move(contents);
    }
    return results;
}

std::optional<AiffContents> readAiff(const std::string& path) { return readAiffs({path})[0]; }

}  // namespace kivo::test
