// Fits a circle to a probed bore with its burrs and chip left out, as an
// inspection program would: reads x,y rows (lines starting with '#' are
// comments), fits with three points excluded and prints the circle.
//   mono BoreCircle.exe examples/bore_chips.csv [numIgnore]
using System;
using System.Collections.Generic;
using System.Globalization;
using System.IO;
using System.Linq;
using Cfit;

internal static class BoreCircle
{
    private static int Main(string[] args)
    {
        if (args.Length < 1)
        {
            Console.Error.WriteLine("usage: BoreCircle.exe POINTS.csv [numIgnore]");
            return 2;
        }
        var points = new List<Point>();
        foreach (string line in File.ReadLines(args[0]))
        {
            string row = line.Trim();
            if (row.Length == 0 || row.StartsWith("#") || row == "x,y") continue;
            string[] xy = row.Split(',');
            points.Add(new Point(double.Parse(xy[0], CultureInfo.InvariantCulture), double.Parse(xy[1], CultureInfo.InvariantCulture)));
        }
        var options = new CircleFitOptions { NumIgnore = args.Length > 1 ? int.Parse(args[1]) : 3, Timeout = TimeSpan.FromSeconds(10) };
        try
        {
            Circle c = Fit.Circle(points.ToArray(), options);
            var inv = CultureInfo.InvariantCulture;
            Console.WriteLine(string.Format(inv, "center {0:F5} {1:F5}", c.Center.X, c.Center.Y));
            Console.WriteLine(string.Format(inv, "radius {0:F5}", c.Radius));
            Console.WriteLine(string.Format(inv, "rms {0:E3}", c.RmsError));
            Console.WriteLine("ignored " + string.Join(" ", c.IgnoredIndices.OrderBy(i => i)));
            return 0;
        }
        catch (CfitException e)
        {
            Console.Error.WriteLine("fit failed: " + e.Name + ": " + e.Message);
            return 1;
        }
    }
}
