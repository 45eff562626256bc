using System;
using System.Globalization;
using System.IO;
using System.Linq;
using System.Text.RegularExpressions;
using NUnit.Framework;

namespace Cfit.Tests
{
    // The example program fits the bore sample and prints the circle its
    // header says the sample was made from, with the planted outliers left out.
    [TestFixture]
    public class ExampleTests
    {
        [Test]
        public void BoreCirclePrintsTheSamplesCircle()
        {
            string csv = Path.Combine(Env.Get("CFIT_SOURCE_DIR"), "examples", "bore_chips.csv");
            string truth = File.ReadLines(csv).First(l => l.StartsWith("# truth:"));
            Func<string, double> value = key =>
                double.Parse(Regex.Match(truth, key + @"=([-0-9.]+)").Groups[1].Value, CultureInfo.InvariantCulture);
            string outliers = Regex.Match(truth, @"outliers=([0-9,]+)").Groups[1].Value.Replace(',', ' ');

            string output = Env.Run(Env.Get("CFIT_MONO"), "\"" + Env.Get("CFIT_DOTNET_EXAMPLE") + "\" \"" + csv + "\"");
            Func<string, double[]> line = key => Regex.Match(output, "^" + key + " (.*)$", RegexOptions.Multiline).Groups[1].Value
                                                      .Split(' ').Select(v => double.Parse(v, CultureInfo.InvariantCulture)).ToArray();
            Near.Equal(value("cx"), line("center")[0], 0.002, "cx");
            Near.Equal(value("cy"), line("center")[1], 0.002, "cy");
            Near.Equal(value("radius"), line("radius")[0], 0.002, "radius");
            Assert.That(line("rms")[0], Is.LessThan(3 * value("sigma")));
            StringAssert.Contains("ignored " + outliers + "\n", output.Replace("\r", ""));
        }
    }
}
