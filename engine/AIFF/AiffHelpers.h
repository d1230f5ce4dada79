// Reading AIFF files into float arrays and raw per-channel files, reading loop markers, and
// writing sample blocks as AIFF files with "loop begin" and "loop end" markers. The results
// live in module globals until the next call: one caller at a time.
#pragma once

namespace AIFF {

class AiffFile;

// Positions (frames) of the first two markers read, or the last ones written; 0 when none.
extern int marker1;
extern int marker2;
// Frames of the file last opened for reading.
extern int sampleLen;
// Channel data of the last loadAiffFile, owned here; `right` stays null for a mono file.
extern float* left;
extern float* right;
// Values in each of `left` and `right`.
extern float len;
extern int mono;

int findMarkers(const char* filename);
int getMarker1();
int getMarker2();
int getSampleLen();

// Loads a stereo or mono 16-bit or a stereo 32-bit file into `left`/`right`; other layouts load
// nothing. Returns the frame count, or -1.
int loadAiffFile(const char* filename);
int getAiffFileSize();
float* getAiffFileLeft();
float* getAiffFileRight();
void cleanAiffFile();

// Writes the channels of a stereo file to "<folder><name> (L).pcm" and " (R).pcm" as 16-bit
// integers (bits 16) or 32-bit floats (bits 32), in the machine's byte order.
int convertToMonoFiles(const char* filename, const char* folder, const char* name, int bits);

// Writes `count` interleaved sample values (signed 8, 16 or packed 24-bit, or 32-bit floats) as
// an AIFF file, with loop markers when loopStart is not -1 and loopEnd lies after it.
int convert2Aiff(const char* filename, void* samples, int count, int channels, int bits, int loopStart, int loopEnd,
                 float sampleRate);
int convert2Aiff2(const char* filename, void* samples, int count);
// Writes the "loop begin" and "loop end" markers into a file whose samples are not written yet.
int setMarkers(AiffFile* handle, int begin, int end);

}  // namespace AIFF
