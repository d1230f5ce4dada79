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

bool writeAiffFixture(const std::string& path, int channels, int sampleWidth, int rate, const std::vector<long>& samples,
                      const std::vector<std::pair<int, std::string>>& markers) {
    const std::string script = std::string(kPrelude) + R"(
path, ch, sw, rate, values, marks = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), sys.argv[5].split(), sys.argv[6:]
data = b''.join(int(v).to_bytes(sw, 'big', signed=True) for v in values)
f = aifc.open(path, 'wb')
f.aiff()
f.setnchannels(ch); f.setsampwidth(sw); f.setframerate(rate)
for i in range(0, len(marks), 2):
    f.setmark(i // 2 + 1, int(marks[i]), marks[i + 1].encode())
f.writeframes(data)
f.close()
)";
    std::vector<std::string> args{path, std::to_string(channels), std::to_string(sampleWidth), std::to_string(rate),
                                  join(samples)};
    for (const auto& [position, name] : markers) {
        args.push_back(std::to_string(position));
        args.push_back(name);
    }
    return runPython(script, args).has_value();
}

bool writeWavFixture(const std::string& path, int channels, const std::vector<long>& samples) {
    const std::string script = std::string(kPrelude) + R"(
f = wave.open(sys.argv[1], 'wb')
f.setnchannels(int(sys.argv[2])); f.setsampwidth(2); f.setframerate(48000)
f.writeframes(b''.join(struct.pack('<h', int(v)) for v in sys.argv[3].split()))
f.close()
)";
    return runPython(script, {path, std::to_string(channels), join(samples)}).has_value();
}

std::optional<AiffContents> readAiff(const std::string& path) {
    const std::string script = std::string(kPrelude) + R"(
f = aifc.open(sys.argv[1], 'rb')
ch, sw, rate, n = f.getnchannels(), f.getsampwidth(), f.getframerate(), f.getnframes()
marks = f.getmarkers() or []
data = f.readframes(n)
print(ch, sw, rate, n, len(marks))
for _, pos, name in marks:
    print(pos, name.rstrip(b'\0').decode())
print(' '.join(str(int.from_bytes(data[i:i + sw], 'big', signed=True)) for i in range(0, len(data), sw)))
)";
    const auto out = runPython(script, {path});
    if (!out) return std::nullopt;
    std::istringstream in(*out);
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
    long value = 0;
    while (in >> value) contents.samples.push_back(value);
    return contents;
}

}  // namespace kivo::test
