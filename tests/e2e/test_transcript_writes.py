"""The transcript to a regular file or a pipe is written on a thread of its
own while the run reads on. Whether the pipe's reader keeps up or falls
behind, and whether the log comes from a file or a pipe, the transcript,
the report and the export files come out byte for byte as when the
transcript goes to a file; the run report on standard error comes only
after the whole transcript, and a reader that stops reading ends the
transcript alone."""
import fcntl
import os
import subprocess
import threading
import time
import unittest

import harness
from samples import CLOSING_RULE, DATABASE_HEADER


def large_log():
    """Some megabytes of chat with Meal-Master records among it: the
    transcript goes out in many blocks, held behind the records' writes."""
    lines = []
    for number in range(40000):
        lines += ["chat %d \xb0\xb1\xb2 %s" % (number, "talk " * (number % 30)), ""]
        if number % 10 == 0:
            lines += [DATABASE_HEADER, "     Title: Soup %d" % number, "      1 c  Water", "  Boil it.",
                      CLOSING_RULE]
    return b"".join(line.encode("latin-1") + b"\r\n" for line in lines)


class TranscriptWritesTest(harness.Case):
    def setUp(self):
        super().setUp()
        self.log = large_log()

    def folder_with_log(self):
        directory = self.folder()
        harness.write(os.path.join(directory, "log.txt"), self.log)
        return directory

    def to_file(self, args=("log.txt",), stdin=None):
        """A run with the transcript to a regular file: status, transcript,
        standard error with the folder as "{dir}", export files."""
        directory = self.folder_with_log()
        path = os.path.join(directory, "transcript.out")
        with open(path, "wb") as out:
            status = subprocess.run(harness.command(args), cwd=directory, stdout=out, stderr=subprocess.PIPE,
                                    stdin=subprocess.DEVNULL if stdin is None else stdin,
                                    timeout=harness.PATIENCE)
        return self.outcome(directory, status.returncode, harness.read(path), status.stderr,
                            omit=("log.txt", "transcript.out"))

    def outcome(self, directory, status, transcript, stderr, omit=("log.txt",)):
        folder = os.path.realpath(directory).encode()
        return status, transcript, stderr.replace(folder, b"{dir}"), harness.files_in(directory, omit)

    def slow_pipe(self, pause):
        """A run with the transcript to a pipe whose reader takes 64 KiB at a
        time, waiting `pause` seconds after each read. Checks that the report
        came after the whole transcript: once it is there, what is left of
        the transcript is all in the pipe."""
        directory = self.folder_with_log()
        process = subprocess.Popen(harness.command(["log.txt"]), cwd=directory, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.watch(process)
        transcript = bytearray()
        stderr = bytearray()

        def take_stderr():
            stderr.extend(process.stderr.read())

        taker = threading.Thread(target=take_stderr)
        taker.start()
        pipe_size = fcntl.fcntl(process.stdout.fileno(), fcntl.F_GETPIPE_SZ)
        read_when_reported = None
        while True:
            if read_when_reported is None and stderr:
                read_when_reported = len(transcript)
            chunk = process.stdout.read1(65536)
            if not chunk:
                break
            transcript.extend(chunk)
            time.sleep(pause)
        status = process.wait(timeout=harness.PATIENCE)
        taker.join()
        if read_when_reported is not None:
            self.assertLessEqual(len(transcript) - read_when_reported, pipe_size, "the report came first")
        return self.outcome(directory, status, bytes(transcript), bytes(stderr))

    def test_a_file_and_pipes_read_at_any_pace_give_the_same_run(self):
        reference = self.to_file()
        self.assertEqual(0, reference[0], reference[2])
        self.assertGreater(len(reference[1]), 4 << 20)
        self.assertIn(b"End of file reached", reference[1][-1200:])
        for pause in (0, 0.001):
            self.assertEqual(reference, self.slow_pipe(pause), "pause %s" % pause)

    def test_a_log_from_a_pipe_that_pauses(self):
        # Reads that would wait show what has been echoed first: the
        # transcript goes on its way at each of them, block by block.
        reference = self.to_file()
        directory = self.folder_with_log()
        path = os.path.join(directory, "transcript.out")
        with open(path, "wb") as out:
            process = subprocess.Popen(harness.command(["-"]), cwd=directory, stdin=subprocess.PIPE, stdout=out,
                                       stderr=subprocess.DEVNULL)
            self.watch(process)
            for at in range(0, len(self.log), 50000):
                process.stdin.write(self.log[at:at + 50000])
                process.stdin.flush()
                time.sleep(0.001)
            process.stdin.close()
            status = process.wait(timeout=harness.PATIENCE)
        self.assertEqual((0, reference[1], reference[3]),
                         (status, harness.read(path), harness.files_in(directory, ("log.txt", "transcript.out"))))

    def test_a_reader_that_stops_ends_the_transcript_alone(self):
        reference = self.to_file()
        directory = self.folder_with_log()
        process = subprocess.Popen(harness.command(["log.txt"]), cwd=directory, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.watch(process)
        first = process.stdout.read(100000)
        process.stdout.close()
        stderr = process.stderr.read()
        status = process.wait(timeout=harness.PATIENCE)
        self.assertEqual(reference[1][:len(first)], first)
        status, _, stderr, files = self.outcome(directory, status, b"", stderr)
        self.assertEqual((0, reference[2], reference[3]), (status, stderr, files))


if __name__ == "__main__":
    unittest.main()
