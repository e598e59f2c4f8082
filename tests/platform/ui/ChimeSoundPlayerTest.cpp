/*
 * Checks that ChimeSoundPlayer::chimeWav gives a RIFF WAVE file with the canonical 44-byte header,
 * one channel at 44100 Hz, and consistent chunk sizes.
 */
#include "platform/ui/ChimeSoundPlayer.h"

#include <QtEndian>

#include <gtest/gtest.h>

using tavlora::ChimeSoundPlayer;

TEST(ChimeSoundPlayer, TheChimeIsAShortMonoPcmWave)
{
    const QByteArray wav = ChimeSoundPlayer::chimeWav();
    ASSERT_GT(wav.size(), 44);
    EXPECT_EQ(wav.left(4), "RIFF");
    EXPECT_EQ(wav.mid(8, 8), "WAVEfmt ");
    EXPECT_EQ(qFromLittleEndian<quint32>(wav.constData() + 4), quint32(wav.size() - 8));
    EXPECT_EQ(qFromLittleEndian<quint16>(wav.constData() + 22), 1);       // mono
    EXPECT_EQ(qFromLittleEndian<quint32>(wav.constData() + 24), 44100u);  // rate
    const quint32 dataBytes = qFromLittleEndian<quint32>(wav.constData() + 40);
    EXPECT_EQ(dataBytes, quint32(wav.size() - 44));
    // Dividing by two assumes 16-bit samples, so bytes / 2 / 44100 gives the length in seconds for
    // one channel.
    EXPECT_LT(dataBytes / 2.0 / 44100, 1.0);   // under a second
}
