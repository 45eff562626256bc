using System;
using System.Collections.Generic;
using System.Linq;
using System.Reflection;
using System.Runtime.InteropServices;
using Cfit.Native;
using NUnit.Framework;

namespace Cfit.Tests
{
    // Every struct the binding passes to the library against the layout a C
    // compiler gives the header's record: size and every field's offset.
    [TestFixture]
    public class LayoutTests
    {
        [Test]
        public void EveryBoundStructHasTheHeadersLayout()
        {
            var c = new Dictionary<string, long>();
            foreach (string line in Env.Run(Env.Get("CFIT_DOTNET_LAYOUT"), "").Split('\n').Where(l => l.Length > 0))
            {
                string[] w = line.Split(' ');
                c[w[0] + (w.Length == 3 ? "#" + w[1] : "")] = long.Parse(w[w.Length - 1]);
            }
            var bound = typeof(Fit).Assembly.GetTypes()
                                    .Select(t => new { Type = t, Record = t.GetCustomAttributes(typeof(CRecordAttribute), false) })
                                    .Where(x => x.Record.Length == 1)
                                    .ToDictionary(x => ((CRecordAttribute)x.Record[0]).Name, x => x.Type);
            var problems = new List<string>();
            foreach (var record in bound)
            {
                long size;
                if (!c.TryGetValue(record.Key + "#size", out size))
                {
                    problems.Add(record.Key + ": not printed by the layout program");
                    continue;
                }
                if (Marshal.SizeOf(record.Value) != size)
                    problems.Add(record.Key + ": size " + Marshal.SizeOf(record.Value) + ", C " + size);
                var fields = record.Value.GetFields(BindingFlags.Instance | BindingFlags.Public | BindingFlags.NonPublic);
                int cFields = c.Keys.Count(k => k.StartsWith(record.Key + ".", StringComparison.Ordinal));
                if (fields.Length != cFields) problems.Add(record.Key + ": " + fields.Length + " fields, C " + cFields);
                foreach (FieldInfo f in fields)
                {
                    long offset;
                    long managed = Marshal.OffsetOf(record.Value, f.Name).ToInt64();
                    if (!c.TryGetValue(record.Key + "." + f.Name, out offset))
                        problems.Add(record.Key + "." + f.Name + ": no such C field");
                    else if (managed != offset)
                        problems.Add(record.Key + "." + f.Name + ": offset " + managed + ", C " + offset);
                }
            }
            foreach (string key in c.Keys.Where(k => k.EndsWith("#size", StringComparison.Ordinal)))
            {
                string name = key.Substring(0, key.Length - 5);
                if (!bound.ContainsKey(name)) problems.Add(name + ": printed but not bound");
            }
            Assert.That(bound.Count, Is.GreaterThanOrEqualTo(26));
            Assert.IsEmpty(problems, string.Join("\n", problems));
        }
    }
}
