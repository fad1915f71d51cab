"""A log through a pipe whose writer keeps ahead of the run: the run reads on
while its export writes are still on their way, and waits for them only
before a read that would wait. The files and the transcript come out byte
for byte as from the same log in a file, whether the pipe is always ready
or its writer pauses now and then."""
import os
import random
import subprocess
import threading
import time
import unittest

import harness
from faults import tools


def pipe_run(directory, log, pauses):
    """Runs `kavelor -` in `directory` on the log written into a pipe, in
    pieces of random sizes with a short pause after each of `pauses` of
    them; answers the status, the transcript and the export files."""
    process = subprocess.Popen(harness.command(["-"]), cwd=directory, stdin=subprocess.PIPE,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    chosen = random.Random(len(log))
    transcript = bytearray()

    def take_transcript():
        transcript.extend(process.stdout.read())

    reader = threading.Thread(target=take_transcript)
    reader.start()
    at = 0
    while at < len(log):
        size = chosen.choice((1, 7, 4096, 65536, 300000))
        process.stdin.write(log[at:at + size])
        at += size
        if pauses and chosen.random() < pauses:
            process.stdin.flush()
            time.sleep(0.002)
    process.stdin.close()
    status = process.wait(timeout=harness.PATIENCE)
    reader.join(timeout=harness.PATIENCE)
    process.stdout.close()
    return status, bytes(transcript).decode("utf-8"), harness.files_in(directory)


class PipeKeptAheadTest(harness.Case):
    def test_pipe_gives_what_the_file_gives(self):
        # Many records of every format, more than the held writes' bounds
        # and many reads of the log.
        log = tools.recipes_log("ahead", 6000)
        from_file = harness.run(log=log)
        self.assertEqual(0, from_file.status)
        for pauses in (0, 0.05):
            with self.subTest(pauses=pauses):
                directory = self.folder()
                status, transcript, files = pipe_run(directory, log, pauses)
                self.assertEqual(from_file.status, status)
                self.assertEqual(sorted(from_file.files), sorted(files))
                for name in from_file.files:
                    self.assertTrue(from_file.files[name] == files[name], name)
                self.assertTrue(from_file.transcript == transcript)


if __name__ == "__main__":
    unittest.main()
