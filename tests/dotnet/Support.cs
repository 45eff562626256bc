// Shared helpers of the binding's tests: the numpy/scipy references, read
// from references.py once per run, and tolerance checks.
using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.Globalization;
using System.IO;
using System.Linq;
using NUnit.Framework;

namespace Cfit.Tests
{
    internal static class Env
    {
        internal static string Get(string name)
        {
            string value = Environment.GetEnvironmentVariable(name);
            if (string.IsNullOrEmpty(value)) Assert.Fail(name + " is not set (run the tests through ctest)");
            return value;
        }

        // Runs a program and returns its standard output; fails on a nonzero exit.
        internal static string Run(string program, string arguments)
        {
            var info = new ProcessStartInfo(program, arguments)
            {
                UseShellExecute = false,
                RedirectStandardOutput = true,
                RedirectStandardError = true,
            };
            using (var process = Process.Start(info))
            {
                string output = process.StandardOutput.ReadToEnd();
                string error = process.StandardError.ReadToEnd();
                process.WaitForExit();
                Assert.AreEqual(0, process.ExitCode, program + " " + arguments + " failed:\n" + error);
                return output;
            }
        }
    }

    /// <summary>One case of references.py: named arrays of doubles.</summary>
    internal sealed class Reference
    {
        private readonly Dictionary<string, double[]> arrays = new Dictionary<string, double[]>();

        private static Dictionary<string, Reference> cases;

        internal static Reference Case(string name)
        {
            lock (typeof(Reference))
            {
                if (cases == null) cases = Load();
            }
            Reference r;
            Assert.IsTrue(cases.TryGetValue(name, out r), "references.py has no case " + name);
            return r;
        }

        private static Dictionary<string, Reference> Load()
        {
            string text = Env.Run(Env.Get("CFIT_PYTHON"), Env.Get("CFIT_DOTNET_REFERENCES"));
            var result = new Dictionary<string, Reference>();
            Reference current = null;
            foreach (string line in text.Split('\n').Where(l => l.Length > 0))
            {
                string[] words = line.Split(' ');
                if (words[0] == "case")
                {
                    current = new Reference();
                    result[words[1]] = current;
                }
                else
                {
                    current.arrays[words[0]] = words.Skip(1).Select(w => double.Parse(w, CultureInfo.InvariantCulture)).ToArray();
                }
            }
            return result;
        }

        internal double[] this[string key]
        {
            get
            {
                double[] v;
                Assert.IsTrue(arrays.TryGetValue(key, out v), "no " + key);
                return v;
            }
        }

        internal double Scalar(string key) { return this[key][0]; }

        internal Point PointOf(string key) { return new Point(this[key][0], this[key][1]); }

        internal Point[] Points(string key = "points")
        {
            double[] v = this[key];
            var p = new Point[v.Length / 2];
            for (int i = 0; i < p.Length; ++i) p[i] = new Point(v[2 * i], v[2 * i + 1]);
            return p;
        }

        internal int[] Ints(string key) { return this[key].Select(v => (int)v).ToArray(); }
    }

    internal static class Near
    {
        internal static void Equal(double expected, double actual, double tolerance, string what)
        {
            Assert.That(Math.Abs(expected - actual), Is.LessThanOrEqualTo(tolerance),
                        what + ": expected " + expected.ToString("R") + ", got " + actual.ToString("R"));
        }

        internal static void Equal(Point expected, Point actual, double tolerance, string what)
        {
            Equal(expected.X, actual.X, tolerance, what + ".X");
            Equal(expected.Y, actual.Y, tolerance, what + ".Y");
        }
    }
}
