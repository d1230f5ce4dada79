#include "AiffFixtures.h"

#include <sstream>

#include "support/Python.h"

namespace kivo::test {

namespace {
const char* const kPrelude = "import warnings\nwarnings.simplefilter('ignore')\nimport aifc, sys, struct, wave\n";

std::string join(const std::vector<long>& values) {
    std::string text;
    for (long v : values) text += std::to_string(v) + " ";
    return text;
}
}  // namespace

bool haveAifc() {
    static const bool available = runPython(std::string(kPrelude) + "print('ok')").has_value();
    return available;
}

bool writeFixtures(const std::vector<AudioFixture>& fixtures) {
    // One line per fixture: path, kind, channels, width, rate, sample count, samples, then
    // marker positions and names; names and paths carry no tabs.
    std::string lines;
    for (const auto& f : fixtures) {
        lines += f.path + "\t" + (f.wav ? "wav" : "aiff") + "\t" + std::to_string(f.channels) + "\t" +
                std::to_string(f.sampleWidth) + "\t" + std::to_string(f.rate) + "\t" + join(f.samples);
        for (const auto& [position, name] : f.markers) lines += "\t" + std::to_string(position) + "\t" + name;
        lines += "\n";
    }
    const std::string script = std::string(kPrelude) + R"(
for line in sys.argv[1].splitlines():
    path, kind, ch, sw, rate, values, *marks = line.split('\t')
    ch, sw, rate = int(ch), int(sw), int(rate)
    order = 'little' if kind == 'wav' else 'big'
    data = b''.join(int(v).to_bytes(sw, order, signed=True) for v in values.split())
    f = (wave if kind == 'wav' else aifc).open(path, 'wb')
    if kind != 'wav':
        f.aiff()
    f.setnchannels(ch); f.setsampwidth(sw); f.setframerate(rate)
    for i in range(0, len(marks), 2):
        f.setmark(i // 2 + 1, int(marks[i]), marks[i + 1].encode())
    f.writeframes(data)
    f.close()
)";
    return runPython(script, {lines}).has_value();
}

std::vector<std::optional<AiffContents>> readAiffs(const std::vector<std::string>& paths) {
    const std::string script = std::string(kPrelude) + R"(
for path in sys.argv[1:]:
    try:
        f = aifc.open(path, 'rb')
        ch, sw, rate, n = f.getnchannels(), f.getsampwidth(), f.getframerate(), f.getnframes()
        marks = f.getmarkers() or []
        data = f.readframes(n)
    except Exception:
        print('fail')
        continue
    print('ok', ch, sw, rate, n, len(marks))
    for _, pos, name in marks:
        print(pos, name.rstrip(b'\0').decode())
    print('s', *(int.from_bytes(data[i:i + sw], 'big', signed=True) for i in range(0, len(data), sw)))
)";
    std::vector<std::optional<AiffContents>> results(paths.size());
    const auto out = runPython(script, paths);
    if (!out) return results;
    std::istringstream in(*out);
    for (auto& result : results) {
        std::string status;
        in >> status;
        if (status != "ok") continue;
        AiffContents contents;
        int markerCount = 0;
        in >> contents.channels >> contents.sampleWidth >> contents.rate >> contents.frames >> markerCount;
        for (int i = 0; i < markerCount; ++i) {
            int position = 0;
            std::string name;
            in >> position >> std::ws;
            std::getline(in, name);
            contents.markers.emplace_back(position, name);
        }
        std::string tag, line;
        in >> tag;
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
