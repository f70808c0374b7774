// The Linux layer's wave-out calls, on the scripted device: the one format, the one
// looping buffer and the byte positions the program relies on, and the count of what is
// rendered that the device must not play beyond.
#include <gtest/gtest.h>

#include "platform/linux/scripted_wave_out.h"
#include "platform/linux/winlayer.h"

namespace {

const WAVEFORMATEX programFormat = {WAVE_FORMAT_PCM, 2, 44100, 44100 * 4, 4, 16, 0};

class LinuxWaveOut : public ::testing::Test {
 protected:
  void SetUp() override {
    ScriptedWaveOutClear();
    scriptedWaveOut.enabled = true;
  }
  void TearDown() override { ScriptedWaveOutClear(); }
};

TEST_F(LinuxWaveOut, OpensTheProgramsFormatOnly) {
  struct Case {
    WORD channels;  // 1 or 2
    WORD bits;      // bits per sample
    MMRESULT expected;
  };
  const Case cases[] = {{2, 16, MMSYSERR_NOERROR}, {1, 16, WAVERR_BADFORMAT}, {2, 8, WAVERR_BADFORMAT}};
  for (const Case& c : cases) {
    WAVEFORMATEX format = programFormat;
    format.nChannels = c.channels;
    format.wBitsPerSample = c.bits;
    format.nBlockAlign = (WORD)(c.channels * c.bits / 8);
    HWAVEOUT device = nullptr;
    EXPECT_EQ(waveOutOpen(&device, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL), c.expected)
        << c.channels << " channels, " << c.bits << " bits";
    if (device) {
      EXPECT_EQ(waveOutClose(device), (MMRESULT)MMSYSERR_NOERROR);
    }
  }
}

TEST_F(LinuxWaveOut, PlaysOneEndlessLoopCountsWhatIsRenderedAndTellsBytes) {
  HWAVEOUT device = nullptr;
  ASSERT_EQ(waveOutOpen(&device, WAVE_MAPPER, &programFormat, 0, 0, CALLBACK_NULL), (MMRESULT)MMSYSERR_NOERROR);
  static char ring[4000];
  WAVEHDR header = {};
  header.lpData = ring;
  header.dwBufferLength = sizeof(ring);
  ASSERT_EQ(waveOutPrepareHeader(device, &header, sizeof(header)), (MMRESULT)MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutWrite(device, &header, sizeof(header)), (MMRESULT)MMSYSERR_NOTSUPPORTED);  // not looping

  header.dwFlags |= WHDR_BEGINLOOP | WHDR_ENDLOOP;
  header.dwLoops = 0xFFFFFFFF;
  ASSERT_EQ(waveOutWrite(device, &header, sizeof(header)), (MMRESULT)MMSYSERR_NOERROR);
  EXPECT_EQ(scriptedWaveOut.renderedBytes.load(), 4000u);  // the buffer as written
  WaveOutRendered(device, 400);
  WaveOutRendered(device, 400);
  EXPECT_EQ(scriptedWaveOut.renderedBytes.load(), 4800u);  // told of two blocks more, across the loop

  // The position is in bytes, whatever was asked for.
  scriptedWaveOut.positionBytes = 4400;
  MMTIME time = {};
  time.wType = 0x0001;  // milliseconds, which the layer does not offer
  ASSERT_EQ(waveOutGetPosition(device, &time, sizeof(time)), (MMRESULT)MMSYSERR_NOERROR);
  EXPECT_EQ(time.wType, (UINT)TIME_BYTES);
  EXPECT_EQ(time.u.cb, 4400u);

  EXPECT_EQ(waveOutReset(device), (MMRESULT)MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutUnprepareHeader(device, &header, sizeof(header)), (MMRESULT)MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutClose(device), (MMRESULT)MMSYSERR_NOERROR);
  EXPECT_STREQ(scriptedWaveOut.calls, "opwruc");
}

// A device that does not answer the reset may still read the buffer: the reset fails and
// the header stays queued, so the caller can neither unprepare (and free) the buffer nor
// close the device. Once the device answers, the usual way out works.
TEST_F(LinuxWaveOut, AResetTheDeviceDoesNotAnswerKeepsTheBufferQueued) {
  HWAVEOUT device = nullptr;
  ASSERT_EQ(waveOutOpen(&device, WAVE_MAPPER, &programFormat, 0, 0, CALLBACK_NULL), (MMRESULT)MMSYSERR_NOERROR);
  static char ring[4000];
  WAVEHDR header = {};
  header.lpData = ring;
  header.dwBufferLength = sizeof(ring);
  header.dwFlags = WHDR_BEGINLOOP | WHDR_ENDLOOP;
  header.dwLoops = 0xFFFFFFFF;
  ASSERT_EQ(waveOutPrepareHeader(device, &header, sizeof(header)), (MMRESULT)MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutWrite(device, &header, sizeof(header)), (MMRESULT)MMSYSERR_NOERROR);

  scriptedWaveOut.stopUnanswered = true;
  EXPECT_EQ(waveOutReset(device), (MMRESULT)MMSYSERR_ERROR);
  EXPECT_TRUE(header.dwFlags & WHDR_INQUEUE);
  EXPECT_FALSE(header.dwFlags & WHDR_DONE);
  EXPECT_EQ(waveOutUnprepareHeader(device, &header, sizeof(header)), (MMRESULT)WAVERR_STILLPLAYING);
  EXPECT_TRUE(header.dwFlags & WHDR_PREPARED);
  EXPECT_EQ(waveOutClose(device), (MMRESULT)WAVERR_STILLPLAYING);
  EXPECT_STREQ(scriptedWaveOut.calls, "opwr");

  scriptedWaveOut.stopUnanswered = false;
  EXPECT_EQ(waveOutReset(device), (MMRESULT)MMSYSERR_NOERROR);
  EXPECT_TRUE(header.dwFlags & WHDR_DONE);
  EXPECT_EQ(waveOutUnprepareHeader(device, &header, sizeof(header)), (MMRESULT)MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutClose(device), (MMRESULT)MMSYSERR_NOERROR);
  EXPECT_STREQ(scriptedWaveOut.calls, "opwrruc");
}

}  // namespace
